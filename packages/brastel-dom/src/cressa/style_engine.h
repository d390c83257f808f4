#pragma once

// The CSS style engine's types and entry points as the document engine holds and calls them.
// This header binds the style engine (library cressa): the document keeps its sheets, style
// attributes, device and snapshots in these records, which carry the engine's parsed forms.

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brastel_traits/node_id.h"
#include "cressa/animation.h"
#include "cressa/computed_style.h"
#include "cressa/declaration.h"
#include "cressa/stylesheet.h"
#include "cressa/stylist.h"
#include "brastel_traits/url/url.h"
#include "brastel_dom/node/attributes.h"
#include "brastel_dom/text/text_engine.h"

namespace brastel_dom::net {
class StylesheetLoader;
}

namespace brastel_dom::cressa {

using brastel_traits::NodeId;

// The shared reader-writer lock that guards stylesheets and style attributes.
using SharedRwLock = std::shared_mutex;
using StyleLock = std::shared_ptr<SharedRwLock>;

enum class Origin : std::uint8_t { UserAgent, Author };

struct OriginSet {
  bool user_agent = false;
  bool author = false;
  [[nodiscard]] bool contains(Origin origin) const noexcept { return origin == Origin::UserAgent ? user_agent : author; }
  [[nodiscard]] bool empty() const noexcept { return !user_agent && !author; }
  [[nodiscard]] static OriginSet all() noexcept { return {true, true}; }
  friend bool operator==(const OriginSet&, const OriginSet&) = default;
};

enum class QuirksMode : std::uint8_t { NoQuirks, LimitedQuirks, Quirks };
enum class PrefersColorScheme : std::uint8_t { Light, Dark };

// The style engine's computed values, shared and read-only.
using Display = ::cressa::Display;
using DisplayOutside = ::cressa::DisplayOutside;
using DisplayInside = ::cressa::DisplayInside;
using ComputedValues = ::cressa::ComputedStyle;
using ComputedStyle = ::cressa::StylePtr;
[[nodiscard]] std::string_view display_css_text(Display display) noexcept;
// The block display a node is built with before it is styled.
inline constexpr Display kBlockDisplay{DisplayOutside::Block, DisplayInside::Flow, false};

// The style engine's initial values with its initial font.
[[nodiscard]] ComputedStyle initial_computed_values();
// The computed colour as CSS text.
[[nodiscard]] std::string serialize_computed_color(const ComputedValues& style);

// The styles of an element's eager pseudo-elements (::before, ::after).
struct EagerPseudoStyles {
  ComputedStyle before;
  ComputedStyle after;
};

// A parsed stylesheet: immutable once parsed, shared between the style set and its node.
struct Stylesheet {
  Origin origin = Origin::Author;
  std::string css_text;
  brastel_traits::url::Url base_url;
  std::shared_ptr<const ::cressa::Stylesheet> parsed;  // the engine's rules
};
using SharedStylesheet = std::shared_ptr<const Stylesheet>;

// Parses a stylesheet in standards mode with an empty media list; `loader` follows its @import
// rules (none when absent). Rules that do not parse are skipped; nothing is reported.
[[nodiscard]] SharedStylesheet parse_stylesheet(std::string_view css, const brastel_traits::url::Url& base_url,
                                                Origin origin, const StyleLock& lock,
                                                const net::StylesheetLoader* loader);

// The declarations of an element's style attribute, guarded by the document's style lock.
struct DeclarationBlock {
  std::vector<std::pair<std::string, std::string>> declarations;  // property name, value text, as written
  ::cressa::DeclarationBlock parsed;                               // the engine's declarations
};
using StyleAttribute = std::shared_ptr<DeclarationBlock>;

// Parses the body of a style attribute; what does not parse is skipped.
[[nodiscard]] StyleAttribute parse_style_attribute(std::string_view css, const brastel_traits::url::Url& base_url,
                                                   const StyleLock& lock);
// Sets one property (normal importance), replacing earlier declarations of it; false when the
// name is no property allowed in a style attribute or the value does not parse.
[[nodiscard]] bool set_style_property(DeclarationBlock& block, std::string_view name, std::string_view value,
                                      const brastel_traits::url::Url& base_url, const StyleLock& lock);
// Removes every declaration of the property; false when the block held none.
[[nodiscard]] bool remove_style_property(DeclarationBlock& block, std::string_view name, const StyleLock& lock);

// A computed font-family entry: a generic family (None when the engine has no generic for it) or a
// family name.
enum class GenericFontFamily : std::uint8_t { None, Serif, SansSerif, Monospace, Cursive, Fantasy, SystemUi };
struct FontFamily {
  bool generic = false;
  GenericFontFamily generic_family = GenericFontFamily::SansSerif;  // when generic
  std::string name;                                                 // when named
  friend bool operator==(const FontFamily&, const FontFamily&) = default;
};

struct FontVariation {
  std::uint32_t tag = 0;  // four-byte OpenType tag, first character in the high byte
  float value = 0;
  friend bool operator==(const FontVariation&, const FontVariation&) = default;
};

// The computed font of an element as a metrics query sees it. Weight and stretch are in 1/64 units
// (weight 400 is 25600, stretch 100% is 6400); style is 0 for normal, 0x6400 for italic, otherwise an
// oblique angle in 1/256 degrees.
struct FontQuery {
  std::vector<FontFamily> families;
  std::int32_t weight_x64 = 400 * 64;
  std::int32_t stretch_x64 = 100 * 64;
  std::int32_t style_x256 = 0;
  std::vector<FontVariation> variations;
};
inline constexpr std::int32_t kItalicStyle = 0x6400;

// Metrics of the first available font at a size, in CSS px (absent where the font has none), for the
// font-relative units ex, ch, cap and ic.
struct FontMetrics {
  std::optional<float> x_height;
  std::optional<float> zero_advance_measure;  // advance of "0", for ch
  std::optional<float> cap_height;
  std::optional<float> ic_width;  // advance of U+6C34, for ic
  float ascent = 0;
  std::optional<float> script_percent_scale_down;
  std::optional<float> script_script_percent_scale_down;
};

// Answers the engine's font questions; the document implements it over its fonts. Calls may come from
// several threads at once.
class FontMetricsProvider {
 public:
  virtual ~FontMetricsProvider() = default;
  [[nodiscard]] virtual FontMetrics query_font_metrics(const FontQuery& font, float size_px) const = 0;
  // Default font size of a generic family in CSS px.
  [[nodiscard]] virtual float base_size_for_generic(GenericFontFamily generic) const = 0;
};

// The style engine's view of the output medium.
struct Device {
  std::string media_type = "screen";
  QuirksMode quirks_mode = QuirksMode::NoQuirks;
  float device_pixel_ratio = 1.0f;
  std::shared_ptr<const FontMetricsProvider> font_metrics;
  ComputedStyle default_computed_values;
  PrefersColorScheme prefers_color_scheme = PrefersColorScheme::Light;
  float viewport_width = 0.0f;  // CSS px
  float viewport_height = 0.0f;
};

// The stylesheets of one document in cascade order per origin, with the device they apply to.
class StyleSet {
 public:
  explicit StyleSet(Device device);

  [[nodiscard]] const Device& device() const noexcept { return device_; }
  // Installs a new device; returns the origins whose media-dependent rules may now match
  // differently.
  OriginSet set_device(Device device);

  void append_stylesheet(SharedStylesheet sheet);
  // Inserts before `before` (of the same origin); appends when `before` is not in the set.
  void insert_stylesheet_before(SharedStylesheet sheet, const Stylesheet& before);
  void remove_stylesheet(const Stylesheet& sheet);
  // Marks origins whose cascade data the next restyle must rebuild.
  void force_stylesheet_origins_dirty(OriginSet origins);

  [[nodiscard]] const std::vector<SharedStylesheet>& sheets(Origin origin) const noexcept {
    return origin == Origin::UserAgent ? user_agent_ : author_;
  }
  [[nodiscard]] OriginSet dirty_origins() const noexcept { return dirty_; }

  // Rebuilds the cascade data of dirty origins; true when it did (every element restyles then).
  bool flush();
  [[nodiscard]] const ::cressa::StyleSet& engine() const noexcept { return engine_; }

 private:
  std::vector<SharedStylesheet>& list(Origin origin) { return origin == Origin::UserAgent ? user_agent_ : author_; }
  Device device_;
  std::vector<SharedStylesheet> user_agent_;
  std::vector<SharedStylesheet> author_;
  OriginSet dirty_;
  ::cressa::StyleSet engine_;
};

// An element's state and attributes from before a change, for restyle invalidation.
struct ElementSnapshot {
  std::uint64_t state = 0;
  std::optional<std::vector<node::Attribute>> attrs;  // elements and anonymous blocks only
  bool changed_state = false;
  bool changed_id = false;
  bool changed_class = false;
  bool changed_attrs = false;
};

enum class PseudoElement : std::uint8_t { Before, After, Placeholder };

// The running CSS animations and transitions of the document's elements, shared with the style
// engine's workers behind its own lock.
using ElementAnimationSet = ::cressa::ElementAnimationSet;
using DocumentAnimationSet = ::cressa::DocumentAnimations;

// The style engine's process-wide preferences.
void set_bool_pref(std::string_view name, bool value);
void set_int_pref(std::string_view name, std::int32_t value);
[[nodiscard]] std::optional<std::int32_t> int_pref(std::string_view name);
[[nodiscard]] std::optional<bool> bool_pref(std::string_view name);

// The built-in HTML user-agent stylesheet.
[[nodiscard]] std::string_view html_user_agent_stylesheet();

}  // namespace brastel_dom::cressa
