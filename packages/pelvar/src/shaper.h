#pragma once

#include <hb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pelvar/font_context.h"
#include "pelvar/shaped_data.h"
#include "pelvar/style.h"
#include "pelvar/text_analysis.h"
#include "pelvar/units.h"

// Turns styled text into shaped clusters: bidi levels, scripts, per-cluster font choice with fallback,
// and HarfBuzz shaping. Internal to the engine.
namespace pelvar {

// What a layout is built from. Styles are in the caller's pixels; `scale` multiplies them.
struct ShapeInput {
  std::string text;
  std::vector<TextStyle> styles;    // index 0 is the root style
  std::vector<StyleRun> runs;       // cover the text in order
  std::vector<std::size_t> box_indices;
  float scale = 1;
};

class Shaper {
 public:
  Shaper();
  ~Shaper();
  Shaper(const Shaper&) = delete;
  Shaper& operator=(const Shaper&) = delete;

  [[nodiscard]] std::shared_ptr<ShapedData> shape(FontContext& fonts, const ShapeInput& input);
  [[nodiscard]] TextAnalyzer& analyzer() { return analyzer_; }

 private:
  TextAnalyzer analyzer_;
  hb_buffer_t* buffer_;
  Utf16Text utf16_;
  std::vector<std::uint8_t> breaks_;
  std::vector<std::uint8_t> graphemes_;
  std::vector<std::uint8_t> levels_;
  std::vector<std::uint8_t> paragraph_levels_;
};

}  // namespace pelvar
