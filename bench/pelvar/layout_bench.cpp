// Lays out a 10,000-word paragraph of mixed scripts (Latin, Greek, Cyrillic, Hebrew, Arabic) in DejaVu
// Sans at 16 px: at 20 widths against Pango with the same text and font in the same run, and once more
// with the shape cache warm against a cold cache. Prints the ratios after the figures.
#include <benchmark/benchmark.h>
#include <pango/pangoft2.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../support/figure_text.h"
#include "pelvar/layout_context.h"

namespace {

// Built on first use and then shared, so both engines lay out the same bytes; the fixed seed gives
// the same text in every run.
const std::string& paragraph() {
  static const std::string text = [] {
    const std::vector<std::vector<const char*>> words = {
        {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "layout", "engine", "browser",
         "experience", "paragraph", "shaping", "width", "line", "breaking", "text", "font", "window"},
        {"\u03BA\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1", "\u03BA\u03CC\u03C3\u03BC\u03B5",
         "\u03B3\u03C1\u03AC\u03BC\u03BC\u03B1", "\u03BB\u03CC\u03B3\u03BF\u03C2"},
        {"\u043F\u0440\u0438\u0432\u0435\u0442", "\u043C\u0438\u0440", "\u0442\u0435\u043A\u0441\u0442",
         "\u0441\u0442\u0440\u043E\u043A\u0430"},
        {"\u05E9\u05DC\u05D5\u05DD", "\u05E2\u05D5\u05DC\u05DD", "\u05D8\u05E7\u05E1\u05D8"},
        {"\u0645\u0631\u062D\u0628\u0627", "\u0639\u0627\u0644\u0645", "\u0646\u0635"},
    };
    const int weights[] = {70, 10, 10, 5, 5};
    std::string out;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 10000; ++i) {
      // Unsigned arithmetic wraps at 32 bits, which the generator relies on; the draws below drop
      // the low 8 bits, which repeat soonest.
      seed = seed * 1664525u + 1013904223u;
      int pick = int((seed >> 8) % 100);
      // The weights add up to 100 and pick is at most 99, so the walk stops inside the table. A
      // pick of 85 leaves 15 after Latin and 5 after Greek, which is below 10, so the word is
      // Cyrillic. A new script needs an entry in both lists and weights that still total 100.
      std::size_t script = 0;
      while (pick >= weights[script]) pick -= weights[script++];
      seed = seed * 1664525u + 1013904223u;
      const auto& list = words[script];
      if (i > 0) out.push_back(' ');
      out += list[(seed >> 8) % list.size()];
    }
    return out;
  }();
  return text;
}

// 200 to 2100 in steps of 100, whole numbers, so the cast to int for Pango loses nothing.
std::vector<float> widths() {
  std::vector<float> w;
  for (int i = 0; i < 20; ++i) w.push_back(200.0f + 100.0f * float(i));
  return w;
}

pelvar::TextStyle style() {
  pelvar::TextStyle s;
  s.font_stack = {pelvar::QueryFamily::named("DejaVu Sans")};
  s.font_size = 16;
  return s;
}

// One font context serves all Pelvar benchmarks, so a fresh LayoutContext does not bring a fresh
// font context with it.
pelvar::FontContext& fonts() {
  static pelvar::FontContext f;
  return f;
}

// Stops before line breaking, so a caller can break one built layout at many widths; height is
// read only after that.
void build(pelvar::LayoutContext& layouts, pelvar::Layout& layout) {
  auto& builder = layouts.tree_builder(fonts(), 1, style());
  builder.push_text(paragraph());
  builder.build_into(layout);
}

void BM_Pelvar_20Widths(benchmark::State& state) {
  for (auto _ : state) {
    pelvar::LayoutContext layouts;  // nothing cached: every iteration shapes the paragraph
    pelvar::Layout layout;
    build(layouts, layout);
    for (const float w : widths()) {
      layout.break_all_lines(w);
      layout.align(w, pelvar::Alignment::Start);
      benchmark::DoNotOptimize(layout.height());
    }
  }
}

void BM_Pango_20Widths(benchmark::State& state) {
  PangoFontMap* map = pango_ft2_font_map_new();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
  // An absolute size is in device units, not points, which matches the 16 px of style().
  pango_font_description_set_absolute_size(font, 16 * PANGO_SCALE);
  for (auto _ : state) {
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, paragraph().data(), int(paragraph().size()));
    for (const float w : widths()) {
      // Pango takes widths in its own units, PANGO_SCALE to the pixel.
      pango_layout_set_width(layout, int(w) * PANGO_SCALE);
      int width = 0, height = 0;
      // Pango lays out lazily, so asking for the size is what makes it break the lines at this
      // width.
      pango_layout_get_pixel_size(layout, &width, &height);
      benchmark::DoNotOptimize(height);
    }
    g_object_unref(layout);
  }
  pango_font_description_free(font);
  g_object_unref(context);
  g_object_unref(map);
}

void relayout(pelvar::LayoutContext& layouts) {
  pelvar::Layout layout;
  build(layouts, layout);
  layout.break_all_lines(800);
  layout.align(800, pelvar::Alignment::Start);
  benchmark::DoNotOptimize(layout.height());
}

// The context outlives the iterations as in the warm case, so the two differ in the cache's
// content; the clearing itself is timed.
void BM_Pelvar_RelayoutCold(benchmark::State& state) {
  pelvar::LayoutContext layouts;
  for (auto _ : state) {
    layouts.clear_cache();
    relayout(layouts);
  }
}

void BM_Pelvar_RelayoutWarm(benchmark::State& state) {
  pelvar::LayoutContext layouts;
  // Fills the cache before timing starts; otherwise the first iteration would be a cold one.
  relayout(layouts);
  for (auto _ : state) relayout(layouts);
}

// main looks the results up by these names, and an argument added here would extend the name and
// silently drop its ratio.
BENCHMARK(BM_Pelvar_20Widths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pango_20Widths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pelvar_RelayoutCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pelvar_RelayoutWarm)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // A repeated name keeps its last time. Times are in each benchmark's own unit, so both sides
    // of a ratio must share one.
    for (const auto& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times;
  // A command-line filter can leave either benchmark out, and indexing the map would then insert a
  // zero.
  if (t.count("BM_Pelvar_20Widths") && t.count("BM_Pango_20Widths")) {
    const auto text = kestrin_bench::figure_against(t["BM_Pelvar_20Widths"] / t["BM_Pango_20Widths"], 1, 3);
    std::printf("pelvar / pango, 10,000 words at 20 widths: %s (target at most %s)\n", text.figure.c_str(),
                text.limit.c_str());
  }
  if (t.count("BM_Pelvar_RelayoutCold") && t.count("BM_Pelvar_RelayoutWarm")) {
    // Cold is divided by warm, so here larger is better: 50 ms against 10 ms gives 5, just at the
    // target.
    const auto text = kestrin_bench::figure_against(t["BM_Pelvar_RelayoutCold"] / t["BM_Pelvar_RelayoutWarm"], 5, 1);
    std::printf("cold / warm shape cache, same paragraph again: %sx (target at least %s)\n", text.figure.c_str(),
                text.limit.c_str());
  }
  benchmark::Shutdown();
  return 0;
}
