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
#include "cressa/font_metrics.h"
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

// The font types of the style engine: computed font-family entries, font queries, the metrics
// record and the provider interface the document implements.
using GenericFontFamily = ::cressa::GenericFamily;
using FontFamily = ::cressa::FontFamily;
using FontVariation = ::cressa::FontVariation;
using FontQuery = ::cressa::FontQuery;
using FontMetrics = ::cressa::FontMetrics;
using FontMetricsProvider = ::cressa::FontMetricsProvider;
inline constexpr std::int32_t kItalicStyle = 0x6400;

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
// That sheet parsed, once per process on first use (from any thread), and shared read-only by
// every document that installs it. It holds no URL and no @import, so no document's base URL or
// loader is needed.
[[nodiscard]] SharedStylesheet shared_html_user_agent_stylesheet();

}  // namespace brastel_dom::cressa
