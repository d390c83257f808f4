// Stand-ins for the CSS style engine until it is bound (see style_engine.h): stylesheets keep their
// text, style attributes keep their declarations as name and value texts, and preferences are
// stored for the engine to read.
#include "brastel_dom/cressa/style_engine.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "kestrin_common/white_space.h"

namespace brastel_dom::cressa {
namespace {

// A property name as CSS spells one: lower-case letters, digits and hyphens, not starting with a digit.
bool is_property_name(std::string_view name) {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

struct Preferences {
  std::mutex mutex;
  std::map<std::string, std::int32_t, std::less<>> ints;
  std::map<std::string, bool, std::less<>> bools;
};

Preferences& preferences() {
  static Preferences prefs;
  return prefs;
}

}  // namespace

DisplayOutside display_outside(Display display) noexcept {
  switch (display) {
    case Display::None: return DisplayOutside::None;
    case Display::Contents: return DisplayOutside::Contents;
    case Display::Block: case Display::FlowRoot: case Display::ListItem: case Display::Flex: case Display::Grid:
    case Display::Table:
      return DisplayOutside::Block;
    case Display::Inline: case Display::InlineBlock: case Display::InlineFlex: case Display::InlineGrid:
    case Display::InlineTable:
      return DisplayOutside::Inline;
    case Display::TableCaption: return DisplayOutside::TableCaption;
    default: return DisplayOutside::InternalTable;
  }
}

DisplayInside display_inside(Display display) noexcept {
  switch (display) {
    case Display::None: return DisplayInside::None;
    case Display::Contents: return DisplayInside::Contents;
    case Display::Block: case Display::Inline: case Display::ListItem: case Display::TableCaption:
    case Display::TableCell:
      return DisplayInside::Flow;
    case Display::InlineBlock: case Display::FlowRoot: return DisplayInside::FlowRoot;
    case Display::Flex: case Display::InlineFlex: return DisplayInside::Flex;
    case Display::Grid: case Display::InlineGrid: return DisplayInside::Grid;
    case Display::Table: case Display::InlineTable: return DisplayInside::Table;
    default: return DisplayInside::InternalTable;
  }
}

std::string_view display_css_text(Display display) noexcept {
  static constexpr std::string_view texts[] = {
      "none", "contents", "block", "inline", "inline-block", "flow-root", "list-item", "flex", "inline-flex",
      "grid", "inline-grid", "table", "inline-table", "table-caption", "table-row-group", "table-header-group",
      "table-footer-group", "table-row", "table-column-group", "table-column", "table-cell",
  };
  return texts[static_cast<std::size_t>(display)];
}

ComputedStyle initial_computed_values() {
  static const ComputedStyle initial = std::make_shared<const ComputedValues>();
  return initial;
}

std::string serialize_computed_color(const ComputedValues& style) { return style.color; }

SharedStylesheet parse_stylesheet(std::string_view css, const brastel_traits::url::Url& base_url, Origin origin,
                                  const StyleLock&, const net::StylesheetLoader*) {
  return std::make_shared<const Stylesheet>(Stylesheet{origin, std::string(css), base_url});
}

StyleAttribute parse_style_attribute(std::string_view css, const brastel_traits::url::Url& base_url,
                                     const StyleLock& lock) {
  auto block = std::make_shared<DeclarationBlock>();
  std::size_t start = 0;
  while (start <= css.size()) {
    std::size_t end = css.find(';', start);
    if (end == std::string_view::npos) end = css.size();
    const std::string_view declaration = css.substr(start, end - start);
    if (const std::size_t colon = declaration.find(':'); colon != std::string_view::npos) {
      (void)set_style_property(*block, kestrin_common::trim_white_space(declaration.substr(0, colon)),
                               declaration.substr(colon + 1), base_url, lock);
    }
    start = end + 1;
  }
  return block;
}

bool set_style_property(DeclarationBlock& block, std::string_view name, std::string_view value,
                        const brastel_traits::url::Url&, const StyleLock& lock) {
  value = kestrin_common::trim_white_space(value);
  if (!is_property_name(name) || value.empty()) return false;
  const std::unique_lock write(*lock);
  auto& declarations = block.declarations;
  std::erase_if(declarations, [&](const auto& declaration) { return declaration.first == name; });
  declarations.emplace_back(std::string(name), std::string(value));
  return true;
}

bool remove_style_property(DeclarationBlock& block, std::string_view name, const StyleLock& lock) {
  if (!is_property_name(name)) return false;
  const std::unique_lock write(*lock);
  return std::erase_if(block.declarations, [&](const auto& declaration) { return declaration.first == name; }) > 0;
}

OriginSet StyleSet::set_device(Device device) {
  const bool media_changed = device.media_type != device_.media_type ||
                             device.device_pixel_ratio != device_.device_pixel_ratio ||
                             device.viewport_width != device_.viewport_width ||
                             device.viewport_height != device_.viewport_height ||
                             device.prefers_color_scheme != device_.prefers_color_scheme;
  device_ = std::move(device);
  if (!media_changed) return {};
  return {!user_agent_.empty(), !author_.empty()};
}

void StyleSet::append_stylesheet(SharedStylesheet sheet) {
  dirty_ = {dirty_.user_agent || sheet->origin == Origin::UserAgent, dirty_.author || sheet->origin == Origin::Author};
  list(sheet->origin).push_back(std::move(sheet));
}

void StyleSet::insert_stylesheet_before(SharedStylesheet sheet, const Stylesheet& before) {
  auto& sheets = list(sheet->origin);
  const auto at = std::find_if(sheets.begin(), sheets.end(), [&](const auto& s) { return s.get() == &before; });
  dirty_ = {dirty_.user_agent || sheet->origin == Origin::UserAgent, dirty_.author || sheet->origin == Origin::Author};
  sheets.insert(at, std::move(sheet));
}

void StyleSet::remove_stylesheet(const Stylesheet& sheet) {
  auto& sheets = list(sheet.origin);
  const auto removed = std::erase_if(sheets, [&](const auto& s) { return s.get() == &sheet; });
  if (removed > 0) force_stylesheet_origins_dirty({sheet.origin == Origin::UserAgent, sheet.origin == Origin::Author});
}

void StyleSet::force_stylesheet_origins_dirty(OriginSet origins) {
  dirty_ = {dirty_.user_agent || origins.user_agent, dirty_.author || origins.author};
}

void set_bool_pref(std::string_view name, bool value) {
  Preferences& prefs = preferences();
  const std::scoped_lock lock(prefs.mutex);
  prefs.bools.insert_or_assign(std::string(name), value);
}

void set_int_pref(std::string_view name, std::int32_t value) {
  Preferences& prefs = preferences();
  const std::scoped_lock lock(prefs.mutex);
  prefs.ints.insert_or_assign(std::string(name), value);
}

std::optional<std::int32_t> int_pref(std::string_view name) {
  Preferences& prefs = preferences();
  const std::scoped_lock lock(prefs.mutex);
  const auto found = prefs.ints.find(name);
  return found == prefs.ints.end() ? std::nullopt : std::optional(found->second);
}

std::optional<bool> bool_pref(std::string_view name) {
  Preferences& prefs = preferences();
  const std::scoped_lock lock(prefs.mutex);
  const auto found = prefs.bools.find(name);
  return found == prefs.bools.end() ? std::nullopt : std::optional(found->second);
}

std::string_view html_user_agent_stylesheet() {
  // The display types of the HTML rendering section; the full sheet comes with the style engine.
  return "html, address, blockquote, body, center, dialog, div, figure, figcaption, footer, form, header, hr,\n"
         "legend, listing, main, p, plaintext, pre, search, xmp, article, aside, h1, h2, h3, h4, h5, h6,\n"
         "hgroup, nav, section, dir, dd, dl, dt, menu, ol, ul, fieldset { display: block; }\n"
         "area, base, basefont, datalist, head, link, meta, noembed, noframes, param, rp, script, style,\n"
         "template, title, [hidden] { display: none; }\n"
         "li { display: list-item; }\n"
         "table { display: table; } tr { display: table-row; } td, th { display: table-cell; }\n";
}

}  // namespace brastel_dom::cressa
