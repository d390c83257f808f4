// The document's records of the style engine's data (see style_engine.h): parsed stylesheets with
// their text, style attributes as engine declarations plus their texts as written, the style set
// with its device, and the engine's process-wide preferences.
#include "brastel_dom/cressa/style_engine.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "brastel_dom/net/stylesheet_loader.h"
#include "cressa/parser.h"
#include "cressa/tokenizer.h"
#include "cressa/values/display.h"
#include "kestrin_common/white_space.h"

namespace brastel_dom::cressa {
namespace {

// A property name as CSS spells one: lower-case letters, digits and hyphens, not starting with a digit.
bool is_property_name(std::string_view name) {
  // The empty check comes first because front() on an empty view is undefined. "margin-top" and
  // "--gap2" pass, while "Color" fails on its capital and "2x" on its leading digit.
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Both maps are guarded by the one mutex. They are separate, so the same name can hold an integer
// and a boolean at once. The transparent std::less<> lets the getters look up a string_view
// without building a std::string.
struct Preferences {
  std::mutex mutex;
  std::map<std::string, std::int32_t, std::less<>> ints;
  std::map<std::string, bool, std::less<>> bools;
};

// The static is built on the first call, and the language makes that first construction
// thread-safe. Later access to the maps still needs the mutex.
Preferences& preferences() {
  static Preferences prefs;
  return prefs;
}

}  // namespace

std::string_view display_css_text(Display display) noexcept { return ::cressa::display_css(display); }

ComputedStyle initial_computed_values() { return ::cressa::ComputedStyle::initial(); }

std::string serialize_computed_color(const ComputedValues& style) {
  return ::cressa::to_css(::cressa::Value(style.color()));
}

namespace {

// The style engine's import hook over the document's loader, for the sheet being parsed.
class ImportHook final : public ::cressa::StylesheetLoader {
 public:
  ImportHook(const net::StylesheetLoader& loader, const brastel_traits::url::Url& base, const StyleLock& lock)
      : loader_(loader), base_(base), lock_(lock) {}
  void request_import(const std::shared_ptr<::cressa::ImportRule>& rule) override {
    loader_.request_stylesheet(rule, base_, lock_);
  }

 private:
  // These are references, not copies, so the loader, base URL and lock must all outlive the hook.
  // It lives on the stack of parse_stylesheet, whose caller supplies all three.
  const net::StylesheetLoader& loader_;
  const brastel_traits::url::Url& base_;
  const StyleLock& lock_;
};

}  // namespace

SharedStylesheet parse_stylesheet(std::string_view css, const brastel_traits::url::Url& base_url, Origin origin,
                                  const StyleLock& lock, const net::StylesheetLoader* loader) {
  // With a null loader the optional stays empty and the parser gets a null hook. Otherwise the
  // hook exists until this function returns, which covers the whole parse.
  std::optional<ImportHook> hook;
  if (loader != nullptr) hook.emplace(*loader, base_url, lock);
  auto parsed = ::cressa::Stylesheet::parse(
      css, origin == Origin::UserAgent ? ::cressa::Origin::UserAgent : ::cressa::Origin::Author,
      std::string(base_url.href()), hook ? &*hook : nullptr);
  // The record takes its own copy of the text and of the base URL, so neither argument has to
  // outlive the call on its account.
  return std::make_shared<const Stylesheet>(Stylesheet{origin, std::string(css), base_url, std::move(parsed)});
}

// The text is parsed twice: once into the engine's declarations, once into name and value texts.
// No lock is taken, since the block is new and no other thread can hold it yet.
StyleAttribute parse_style_attribute(std::string_view css, const brastel_traits::url::Url&, const StyleLock&) {
  auto block = std::make_shared<DeclarationBlock>();
  block->parsed = ::cressa::DeclarationBlock::parse(css);
  // The texts as written, for serialisation and debugging.
  auto tokens = ::cressa::tokenize(css);
  // Each raw declaration marks its value by offsets into tokens, so that vector must stay alive
  // and unchanged throughout the loop.
  for (const auto& raw : ::cressa::parse_declaration_list(::cressa::TokenStream(tokens))) {
    std::string value = ::cressa::serialize_tokens(tokens.data() + raw.value_begin, tokens.data() + raw.value_end);
    // A repeated property keeps only its last value and moves to the end: "color: red; width: 1px;
    // color: blue" leaves width, then color with blue.
    std::erase_if(block->declarations, [&](const auto& d) { return d.first == raw.name; });
    block->declarations.emplace_back(raw.name, std::move(value));
  }
  return block;
}

bool set_style_property(DeclarationBlock& block, std::string_view name, std::string_view value,
                        const brastel_traits::url::Url&, const StyleLock& lock) {
  value = kestrin_common::trim_white_space(value);
  if (!is_property_name(name) || value.empty()) return false;
  // Locking after the checks means rejected names and empty values never wait. The engine's block
  // and the texts then change under the same exclusive lock.
  const std::unique_lock write(*lock);
  // The engine decides first. If it refuses the value, the texts stay untouched and the two
  // records remain in step.
  if (!block.parsed.set_property(name, value)) return false;
  auto& declarations = block.declarations;
  std::erase_if(declarations, [&](const auto& declaration) { return declaration.first == name; });
  declarations.emplace_back(std::string(name), std::string(value));
  return true;
}

bool remove_style_property(DeclarationBlock& block, std::string_view name, const StyleLock& lock) {
  if (!is_property_name(name)) return false;
  const std::unique_lock write(*lock);
  // Both removals are stored in variables before being combined. Writing them straight into the ||
  // would skip the text removal whenever the engine had the property.
  const bool engine_had = block.parsed.remove_property(name);
  const bool text_had =
      std::erase_if(block.declarations, [&](const auto& declaration) { return declaration.first == name; }) > 0;
  return engine_had || text_had;
}

namespace {

::cressa::Device engine_device(const Device& d) {
  ::cressa::Device out;
  out.font_metrics = d.font_metrics;
  out.media_type = d.media_type;
  out.viewport_width = d.viewport_width;
  out.viewport_height = d.viewport_height;
  out.device_pixel_ratio = d.device_pixel_ratio;
  out.color_scheme = d.prefers_color_scheme == PrefersColorScheme::Dark ? ::cressa::ColorScheme::Dark
                                                                         : ::cressa::ColorScheme::Light;
  return out;
}

// Bit 0 stands for the user agent origin and bit 1 for the author origin, so 2 gives {false, true}
// and 3 gives both.
OriginSet origins_of(std::uint8_t bits) { return {(bits & 1) != 0, (bits & 2) != 0}; }

}  // namespace

// The parameter has been moved from by the time engine_ is built, so the engine reads device_
// instead. This relies on device_ being declared before engine_ in the class.
StyleSet::StyleSet(Device device) : device_(std::move(device)), engine_(engine_device(device_)) {}

// The origins reported by the engine go back to the caller and are not added to dirty_ here.
OriginSet StyleSet::set_device(Device device) {
  device_ = std::move(device);
  return origins_of(engine_.set_device(engine_device(device_)));
}

bool StyleSet::flush() {
  dirty_ = {};
  return engine_.flush();
}

void StyleSet::append_stylesheet(SharedStylesheet sheet) {
  engine_.append_sheet(sheet->parsed);
  dirty_ = {dirty_.user_agent || sheet->origin == Origin::UserAgent, dirty_.author || sheet->origin == Origin::Author};
  // This stays last because it gives up the pointer that the lines above still read.
  list(sheet->origin).push_back(std::move(sheet));
}

void StyleSet::insert_stylesheet_before(SharedStylesheet sheet, const Stylesheet& before) {
  auto& sheets = list(sheet->origin);
  // Sheets are compared by address, not content. If before is not in the list for this sheet's
  // origin, the position is the end and the sheet is appended there.
  const auto at = std::find_if(sheets.begin(), sheets.end(), [&](const auto& s) { return s.get() == &before; });
  engine_.insert_sheet_before(sheet->parsed, before.parsed.get());
  dirty_ = {dirty_.user_agent || sheet->origin == Origin::UserAgent, dirty_.author || sheet->origin == Origin::Author};
  sheets.insert(at, std::move(sheet));
}

void StyleSet::remove_stylesheet(const Stylesheet& sheet) {
  auto& sheets = list(sheet.origin);
  engine_.remove_sheet(sheet.parsed.get());
  const auto removed = std::erase_if(sheets, [&](const auto& s) { return s.get() == &sheet; });
  if (removed > 0) force_stylesheet_origins_dirty({sheet.origin == Origin::UserAgent, sheet.origin == Origin::Author});
}

// Marks accumulate: an origin passed as false keeps any mark it already had, and flush clears
// both.
void StyleSet::force_stylesheet_origins_dirty(OriginSet origins) {
  if (origins.user_agent) engine_.force_dirty(::cressa::Origin::UserAgent);
  if (origins.author) engine_.force_dirty(::cressa::Origin::Author);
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

// An unset name gives nullopt, which callers can tell apart from a stored false. The value is
// copied out while the lock is held.
std::optional<bool> bool_pref(std::string_view name) {
  Preferences& prefs = preferences();
  const std::scoped_lock lock(prefs.mutex);
  const auto found = prefs.bools.find(name);
  return found == prefs.bools.end() ? std::nullopt : std::optional(found->second);
}

}  // namespace brastel_dom::cressa
