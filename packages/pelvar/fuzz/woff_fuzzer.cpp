// Arbitrary bytes as a web font: the WOFF 1.0 and WOFF 2.0 decoders, and registration of whatever
// decodes in a font collection, as an @font-face source takes it. A decoded font never exceeds the
// size limit.
#include <cstddef>
#include <cstdint>
#include <span>

#include "kestrin_common/fatal.h"
#include "pelvar/blob.h"
#include "pelvar/font_collection.h"
#include "pelvar/woff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (const auto decode : {pelvar::decode_woff, pelvar::decode_woff2}) {
    auto font = decode(bytes);
    if (!font) {
      (void)pelvar::woff_error_text(font.error());
      continue;
    }
    if (font->size() > pelvar::max_decoded_font_size) kestrin_common::fatal("a decoded web font exceeds the limit");
    pelvar::FontCollection fonts(pelvar::FontCollection::Options{.system_fonts = false});
    if (auto families = fonts.register_fonts(pelvar::Blob(std::move(*font)), "fuzz")) {
      for (const auto& family : *families) (void)fonts.match_face(family.family, {});
    }
  }
  return 0;
}
