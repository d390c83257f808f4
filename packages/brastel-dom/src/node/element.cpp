/*
 * Holds the behaviour behind an element's data: construction and cloning, the focus rule, the
 * submit-button test and the parsed form of the style attribute. The id, the focus flag and the
 * style block are kept apart from the attribute list they derive from. Changing an attribute
 * through the list updates none of them, so the flush methods have to run again after the
 * attributes they read have changed.
 */
#include "brastel_dom/node/element.h"

#include <charconv>
#include <shared_mutex>

#include "brastel_dom/document/document.h"
#include "brastel_dom/util/atoms.h"

namespace brastel_dom::node {

namespace special {
// These members are defined here, where document.h makes Document complete, because destroying the
// unique_ptr needs the whole type.
SubDocument::SubDocument(std::unique_ptr<document::Document> hosted) : document(std::move(hosted)) {}
SubDocument::SubDocument(SubDocument&&) noexcept = default;
SubDocument& SubDocument::operator=(SubDocument&&) noexcept = default;
SubDocument::~SubDocument() = default;
}  // namespace special

// The caller gets a share in the tree's ownership, or null when the value holds something other
// than an SVG.
std::shared_ptr<const net::SvgTree> ImageData::svg() const {
  if (const auto* tree = std::get_if<std::shared_ptr<const net::SvgTree>>(&value)) return *tree;
  return nullptr;
}

// The visitor has one overload per alternative and no catch-all, so a new kind of special data
// fails to compile until it is named here. The views refer to string literals and outlive the
// data.
std::string_view special_data_debug_text(const SpecialElementData& data) noexcept {
  struct Text {
    std::string_view operator()(const special::None&) const { return "NodeSpecificData::None"; }
    std::string_view operator()(const special::SubDocument&) const { return "NodeSpecificData::SubDocument"; }
    std::string_view operator()(const special::Stylesheet&) const { return "NodeSpecificData::Stylesheet"; }
    std::string_view operator()(const special::Image& image) const {
      if (image.image.raster()) return "NodeSpecificData::Image(Raster)";
      if (image.image.svg()) return "NodeSpecificData::Image(Svg)";
      return "NodeSpecificData::Image(None)";
    }
    std::string_view operator()(const special::Canvas&) const { return "NodeSpecificData::Canvas"; }
    std::string_view operator()(const special::TableRoot&) const { return "NodeSpecificData::TableRoot"; }
    std::string_view operator()(const special::TextInput&) const { return "NodeSpecificData::TextInput"; }
    std::string_view operator()(const special::CheckboxInput&) const { return "NodeSpecificData::CheckboxInput"; }
    std::string_view operator()(const special::RangeInput&) const { return "NodeSpecificData::RangeInput"; }
    std::string_view operator()(const special::FileInput&) const { return "NodeSpecificData::FileInput"; }
  };
  return std::visit(Text{}, data);
}

ElementData::ElementData(QualName element_name, std::vector<Attribute> attributes)
    : name(std::move(element_name)), attrs(std::move(attributes)) {
  if (const auto value = attrs.get(atoms::id)) id = Atom(*value);
  flush_is_focussable();
}

ElementData::~ElementData() = default;

ElementData::ElementData(Copied, const ElementData& source)
    : name(source.name), id(source.id), attrs(source.attrs), is_focussable(source.is_focussable) {}

ElementData ElementData::clone() const {
  ElementData copy(Copied{}, *this);
  // The block is copied, not shared, because set_style_property edits it in place and would
  // otherwise change the source element too.
  if (style_attribute) copy.style_attribute = std::make_shared<cressa::DeclarationBlock>(*style_attribute);
  copy.background_images = background_images;
  std::visit(
      [&copy](const auto& state) {
        using T = std::decay_t<decltype(state)>;
        // Kinds not listed leave the copy with its default special data. The test must be made at
        // compile time: SubDocument owns its document through a unique_ptr, so the assignment
        // would not compile for it.
        if constexpr (std::is_same_v<T, special::Image> || std::is_same_v<T, special::Canvas> ||
                      std::is_same_v<T, special::CheckboxInput> || std::is_same_v<T, special::RangeInput> ||
                      std::is_same_v<T, special::FileInput>) {
          copy.special_data = state;
        }
      },
      special_data);
  return copy;
}

// Accepts an optional sign followed by digits alone: "+5" gives 5 and "-1" gives -1, while an
// empty string, " 5", "5px" and "+-3" give nullopt. The sign is taken off by hand because
// from_chars accepts no sign for an unsigned type.
std::optional<std::int32_t> parse_tabindex(std::string_view value) noexcept {
  bool negative = false;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  if (value.empty() || value.front() < '0' || value.front() > '9') return std::nullopt;
  std::uint32_t magnitude = 0;
  const auto* end = value.data() + value.size();
  const auto result = std::from_chars(value.data(), end, magnitude);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  // The negative range reaches one further: 2147483648 is accepted only after a minus sign. Its
  // negation goes through 64 bits because that magnitude does not fit in int32_t.
  const std::uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  if (magnitude > limit) return std::nullopt;
  return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                  : static_cast<std::int32_t>(magnitude);
}

// The first rule that applies decides: a hosted document, then disabled, then a valid tabindex,
// then the kind of element. A div with tabindex "0" is focussable and a button with "-1" is not;
// with tabindex "x" both fall back to their element's default.
void ElementData::flush_is_focussable() {
  if (std::holds_alternative<special::SubDocument>(special_data)) {
    is_focussable = true;
    return;
  }
  if (has_attr(atoms::disabled)) {
    is_focussable = false;
    return;
  }
  if (const auto tabindex = attr(atoms::tabindex)) {
    if (const auto number = parse_tabindex(*tabindex)) {
      is_focussable = *number >= 0;
      return;
    }
  }
  const Atom& local = name.local;
  if (local == atoms::button || local == atoms::input || local == atoms::select || local == atoms::textarea ||
      local == atoms::iframe || local == atoms::frame) {
    is_focussable = true;
  } else if (local == atoms::a || local == atoms::area) {
    is_focussable = has_attr(atoms::href);
  } else {
    is_focussable = false;
  }
}

bool ElementData::is_submit_button() const {
  if (name.local != atoms::button) return false;
  if (const auto type = attr(atoms::type)) return *type == "submit";
  // Without a type a button submits, unless command or commandfor is present.
  return !has_attr(atoms::command) && !has_attr(atoms::commandfor);
}

// Replaces the whole block, so property edits that were never written back to the attribute's text
// are lost.
void ElementData::flush_style_attribute(const cressa::StyleLock& lock, const brastel_traits::url::Url& base_url) {
  if (const auto css = attr(atoms::style)) {
    style_attribute = cressa::parse_style_attribute(*css, base_url, lock);
  } else {
    style_attribute.reset();
  }
}

bool ElementData::set_style_property(std::string_view property, std::string_view value,
                                     const cressa::StyleLock& lock, const brastel_traits::url::Url& base_url) {
  if (!style_attribute) {
    auto block = std::make_shared<cressa::DeclarationBlock>();
    // The new block is attached only once the property has been accepted, so a refused one leaves
    // the element without a block.
    if (!cressa::set_style_property(*block, property, value, base_url, lock)) return false;
    style_attribute = std::move(block);
    return true;
  }
  return cressa::set_style_property(*style_attribute, property, value, base_url, lock);
}

bool ElementData::remove_style_property(std::string_view property, const cressa::StyleLock& lock,
                                        const brastel_traits::url::Url&) {
  // With no block there is nothing to remove. Removing the last property keeps the block attached.
  if (!style_attribute) return false;
  return cressa::remove_style_property(*style_attribute, property, lock);
}

}  // namespace brastel_dom::node
