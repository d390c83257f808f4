#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brastel_dom/cressa/style_engine.h"
#include "brastel_dom/layout/layout_engine.h"
#include "brastel_dom/node/attributes.h"
#include "brastel_dom/node/text_input.h"
#include "brastel_dom/text/text_engine.h"
#include "brastel_traits/node_id.h"
#include "brastel_traits/url/url.h"

namespace brastel_dom::document {
class Document;
}
namespace brastel_dom::net {
// A parsed SVG document tree.
struct SvgTree;
}

namespace brastel_dom::node {

using brastel_traits::NodeId;

// A decoded raster image: RGBA8, 4 bytes a pixel, rows top to bottom.
struct RasterImageData {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::uint64_t blob_id = 0;  // process-unique id of the pixel blob
};

struct ImageData {
  std::variant<std::monostate, RasterImageData, std::shared_ptr<const net::SvgTree>> value;

  [[nodiscard]] bool is_none() const noexcept { return value.index() == 0; }
  [[nodiscard]] const RasterImageData* raster() const noexcept { return std::get_if<RasterImageData>(&value); }
  [[nodiscard]] std::shared_ptr<const net::SvgTree> svg() const;
};

enum class BackgroundImageStatus : std::uint8_t { Ok, Error, Loading };

struct BackgroundImageData {
  std::shared_ptr<const brastel_traits::url::Url> url;
  BackgroundImageStatus status = BackgroundImageStatus::Loading;
  ImageData image;
};

// A list item's marker: one character or a text.
struct Marker {
  std::variant<char32_t, std::string> value;
};

// What an inline svg element's image was parsed from: its serialisation, the generation of the
// document's fonts and of its host sheets, and the primary styles of its subtree's elements in tree
// order (the serialisation writes each element's computed colour for currentColor). While none of
// those changed and no edit of the subtree marked it stale, a frame keeps the image without
// serialising the element again.
struct InlineSvgSource {
  std::string text;
  std::uint64_t font_generation = 0;
  std::uint64_t host_css_generation = 0;
  std::vector<cressa::ComputedStyle> styles;
  bool stale = false;  // set by edits of the element, its attributes or anything below it
};

struct ListItemLayout {
  Marker marker;
  std::unique_ptr<text::TextLayout> outside_layout;  // the laid-out marker drawn outside the box
};

// The element-kind state hung off an element.
namespace special {
struct None {};
// A document hosted inside the element.
struct SubDocument {
  explicit SubDocument(std::unique_ptr<document::Document> hosted);
  SubDocument(SubDocument&&) noexcept;
  SubDocument& operator=(SubDocument&&) noexcept;
  ~SubDocument();
  std::unique_ptr<document::Document> document;
};
struct Stylesheet {
  cressa::SharedStylesheet sheet;
};
struct Image {
  ImageData image;
};
struct Canvas {
  std::uint64_t custom_paint_source_id = 0;
};
struct TableRoot {
  std::shared_ptr<layout::TableContext> context;
};
// The editing state is large and few elements are text inputs: it is held out of line.
struct TextInput {
  explicit TextInput(TextInputData state) : data(std::make_unique<TextInputData>(std::move(state))) {}
  std::unique_ptr<TextInputData> data;
};
struct CheckboxInput {
  bool checked = false;
};
struct RangeInput {
  double value = 50.0;
};
struct FileInput {
  std::vector<std::string> paths;
};
}  // namespace special

using SpecialElementData =
    std::variant<special::None, special::SubDocument, special::Stylesheet, special::Image, special::Canvas,
                 special::TableRoot, special::TextInput, special::CheckboxInput, special::RangeInput,
                 special::FileInput>;

// "NodeSpecificData::SubDocument", "NodeSpecificData::Image(Raster)", ...
[[nodiscard]] std::string_view special_data_debug_text(const SpecialElementData& data) noexcept;

struct ElementData {
  // A fresh element: id from its first "id" attribute, no special data, focusability flushed.
  ElementData(QualName element_name, std::vector<Attribute> attributes);
  ElementData(ElementData&&) noexcept = default;
  ElementData& operator=(ElementData&&) noexcept = default;
  ~ElementData();

  // A copy for a cloned node: name, attributes, focusability, a copy of the style-attribute
  // declarations, background images and the authored state of images, canvases and form
  // controls. What layout derives or what an element owns alone (sub-documents, sheets, editors,
  // tables, text layouts, template contents) is not copied; it is built again for the copy.
  [[nodiscard]] ElementData clone() const;

  [[nodiscard]] std::optional<std::string_view> attr(const Atom& local_name) const noexcept {
    return attrs.get(local_name);
  }
  [[nodiscard]] bool has_attr(const Atom& local_name) const noexcept { return attrs.has(local_name); }

  void flush_is_focussable();
  [[nodiscard]] bool is_submit_button() const;
  void flush_style_attribute(const cressa::StyleLock& lock, const brastel_traits::url::Url& base_url);
  [[nodiscard]] bool set_style_property(std::string_view property, std::string_view value,
                                        const cressa::StyleLock& lock, const brastel_traits::url::Url& base_url);
  [[nodiscard]] bool remove_style_property(std::string_view property, const cressa::StyleLock& lock,
                                           const brastel_traits::url::Url& base_url);

  template <typename T>
  [[nodiscard]] T* special_as() noexcept { return std::get_if<T>(&special_data); }
  template <typename T>
  [[nodiscard]] const T* special_as() const noexcept { return std::get_if<T>(&special_data); }

  QualName name;
  std::optional<Atom> id;
  Attributes attrs;
  bool is_focussable = false;
  cressa::StyleAttribute style_attribute;
  SpecialElementData special_data;
  std::vector<std::optional<BackgroundImageData>> background_images;
  std::unique_ptr<text::TextLayout> inline_layout_data;
  std::unique_ptr<ListItemLayout> list_item_data;
  std::unique_ptr<InlineSvgSource> inline_svg_source;
  std::optional<NodeId> template_contents;

 private:
  struct Copied {};
  // The name and attributes of `source` with what they give (id, focusability), taken over as they
  // are instead of derived again.
  ElementData(Copied, const ElementData& source);
};

// A tabindex value: an optional sign and decimal digits that fit a signed 32-bit integer.
[[nodiscard]] std::optional<std::int32_t> parse_tabindex(std::string_view value) noexcept;

}  // namespace brastel_dom::node
