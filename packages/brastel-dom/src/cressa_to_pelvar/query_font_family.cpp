/*
 * Turns one computed font family into a font query entry, looking at the generic flag before the
 * name.
 */
#include "brastel_dom/cressa_to_pelvar/query_font_family.h"

namespace brastel_dom::cressa_to_pelvar {

pelvar::QueryFamily query_font_family(const cressa::FontFamily& family) {
  using cressa::GenericFontFamily;
  using pelvar::GenericFamily;
  if (family.generic) {
    // Each case returns and there is no default, so a generic value outside these cases would go
    // on to the name tests below.
    switch (family.generic_family) {
      case GenericFontFamily::Serif: return pelvar::QueryFamily::generic(GenericFamily::Serif);
      case GenericFontFamily::Monospace: return pelvar::QueryFamily::generic(GenericFamily::Monospace);
      case GenericFontFamily::Cursive: return pelvar::QueryFamily::generic(GenericFamily::Cursive);
      case GenericFontFamily::Fantasy: return pelvar::QueryFamily::generic(GenericFamily::Fantasy);
      case GenericFontFamily::SystemUi: return pelvar::QueryFamily::generic(GenericFamily::SystemUi);
      case GenericFontFamily::SansSerif:
      case GenericFontFamily::None: return pelvar::QueryFamily::generic(GenericFamily::SansSerif);
    }
  }
  // Names that pages use for the platform's interface font.
  if (family.name == "BlinkMacSystemFont" || family.name == "-apple-system") {
    return pelvar::QueryFamily::generic(GenericFamily::SystemUi);
  }
  // The name is passed on as written. The comparison above is case-sensitive, so
  // "blinkmacsystemfont" arrives here and is queried as an ordinary family.
  return pelvar::QueryFamily::named(family.name);
}

}  // namespace brastel_dom::cressa_to_pelvar
