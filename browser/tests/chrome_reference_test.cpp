// The chrome's look against a real browser's: documents of the chrome painted through the whole
// pipeline onto a headless EGL framebuffer, each against Chromium's picture of the same document
// (chrome_reference/<page>.png), within the budget written beside it (chrome_reference/budget.txt):
// the share of pixels within a few levels, and inside text no long run of pixels in a row that
// differs much. Shapes are drawn without antialiasing, so the edge pixels of curved outlines are
// left out. Both pictures use only the DejaVu and Liberation fonts (chrome_reference/fonts.conf).
// The pages: the start page of the chrome document (three curated experiences, no catalog) at
// 1280 x 800, and the developer tools' heads-up display and panel at the same size, each the
// developer-tools component alone in a document with the chrome's two sheets, showing a fixed
// snapshot of figures.
//
// `--write-page <folder>` writes the static pages Chromium renders instead of running the tests:
// each document's outer HTML with the chrome's two sheets (and the built-in images beside them),
// one line "<file> <width> <height>" per page on standard output (chrome_reference/record_chromium.sh
// runs it, then Chromium). The mascot has finished waving in both pictures of the start page: ours
// is resolved after the wave's 2.65 s, Chromium's after a virtual-time budget.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "brastel_paint/render/render.h"
#include "brastel_paint_test_support/recording_scene.h"
#include "brastel_paint_test_support/render.h"
#include "headless_chrome.h"
#include "quarvell/devtools/developer_tools.h"
#include "quennor_render_test_support/golden.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
namespace kt = kestrin_browser::testing;
using namespace kestrin_browser;
using brastel_paint_test::Image;

constexpr std::string_view asset_prefix = "kestrin://assets/";

library::BrowserLibrary reference_library() {
  std::vector<library::PublishedExperience> entries;
  for (auto [id, title, tags] : {std::tuple{"ember-fountain", "Ember Fountain", "PARTICLES / RELAXING"},
                                 std::tuple{"grid-serpent", "Grid Serpent", "ARCADE / KEYBOARD"},
                                 std::tuple{"letter-lanterns", "Letter Lanterns", "TYPING / NIGHT"}}) {
    library::PublishedExperience entry;
    entry.id = id;
    entry.title = title;
    entry.tag_line = tags;
    entry.initials = std::string(1, title[0]) + std::string(1, std::strchr(title, ' ')[1]);
    entry.curated = true;
    entry.visual_class = "demo-visual visual-remote";
    entry.source.value = library::ExperienceSource::Bundled{"/nonexistent/" + std::string(id) + ".wasm"};
    entries.push_back(std::move(entry));
  }
  return library::BrowserLibrary::create(std::move(entries)).value();
}

// The start page once the mascot's wave has ended.
void settle_start_page(kt::HeadlessChrome& chrome) {
  chrome.frame(0);
  chrome.frame(3.0);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The figures the developer tools show in their pictures: a fixed snapshot of a running guest, so
// that both pictures hold the same texts.
quarvell::devtools::DeveloperMetricsSnapshot fixed_snapshot() {
  quarvell::devtools::DeveloperMetricsSnapshot s;
  s.guest_name = "ember-fountain.wasm";
  s.runtime_name = "kessmir";
  s.app_running = true;
  s.display_fps = 25;
  s.guest_cpu_throughput_fps = 345;
  s.shell_overhead_p95_ms = 0.42;
  s.host_frame_p95_ms = 16.66;
  s.guest_frame_p95_ms = 2.9;
  s.process_memory_bytes = 123'000'000;  // "117.3 MB"
  s.guest_memory_bytes = 17'825'792;
  s.process_cpu_percent = 38.25;
  s.process_metrics_available = true;
  s.compile_ms = 45.3;
  s.instantiate_ms = 1.2;
  return s;
}

// The developer-tools component alone in a document with the chrome's two sheets after the
// engine's own, as the chrome's document has them, its hub in `mode` with the fixed snapshot.
class DeveloperToolsDocument {
 public:
  DeveloperToolsDocument(quarvell::devtools::DeveloperToolsMode mode, std::uint32_t width, std::uint32_t height)
      : hub_(quarvell::devtools::DeveloperHub::with_launcher(false)) {
    hub_.set_mode(mode);
    hub_.set_app_running(true);
    hub_.publish(fixed_snapshot());
    brastel_dom::document::DocumentConfig config;
    config.viewport = brastel_dom::document::DocumentViewport{width, height, 1.0f, 1.0f};
    doc_ = std::make_unique<zembra_native_dom::zembra_document::ZembraDocument>(
        zembra::VirtualTree(quarvell::devtools::developer_tools), std::move(config));
    doc_->tree().provide_root_context(hub_);
    {
      const auto guard = doc_->inner_mut();
      guard->add_user_agent_stylesheet(ui::chrome_stylesheet());
      guard->add_user_agent_stylesheet(ui::developer_tools_stylesheet());
    }
    doc_->initial_build();
    doc_->poll(nullptr);
    doc_->inner_mut()->resolve(0);
  }

  [[nodiscard]] zembra_native_dom::zembra_document::ZembraDocument& doc() { return *doc_; }
  [[nodiscard]] std::string html() { return zembra::render_to_html(doc_->tree()); }

 private:
  quarvell::devtools::DeveloperHub hub_;
  std::unique_ptr<zembra_native_dom::zembra_document::ZembraDocument> doc_;
};

// The pages compared, each at the size of its picture: the browser window's.
struct Page {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
};
constexpr Page start_page{"start_page", 1280, 800};
struct DeveloperToolsPage {
  Page page;
  quarvell::devtools::DeveloperToolsMode mode;
};
constexpr std::array developer_tools_pages{
    DeveloperToolsPage{{"hud", 1280, 800}, quarvell::devtools::DeveloperToolsMode::Hud},
    DeveloperToolsPage{{"panel", 1280, 800}, quarvell::devtools::DeveloperToolsMode::Panel},
};

std::string static_page(const std::string& html) {
  const auto local = [](std::string text) { return replace_all(std::move(text), asset_prefix, "assets/"); };
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><style>\n" + local(std::string(ui::chrome_stylesheet())) +
         "\n</style><style>\n" + std::string(ui::developer_tools_stylesheet()) +
         "\n</style></head><body><main id=\"main\">" + local(html) + "</main></body></html>\n";
}

int write_pages(const fs::path& folder) {
  const auto write = [&folder](const Page& page, const std::string& html) {
    const fs::path file = folder / (std::string(page.name) + ".html");
    kt::write_file(file, static_page(html));
    std::printf("%s %u %u\n", file.c_str(), page.width, page.height);
  };
  {
    kt::HeadlessChrome chrome(reference_library(), start_page.width, start_page.height);
    settle_start_page(chrome);
    write(start_page, chrome.html());
  }
  for (const auto& [page, mode] : developer_tools_pages) {
    DeveloperToolsDocument tools(mode, page.width, page.height);
    write(page, tools.html());
  }
  for (const auto& asset : media::builtin_assets()) {
    kt::write_file(folder / "assets" / asset.url.substr(asset_prefix.size()),
                   std::string_view(reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size()));
  }
  return 0;
}

// The budget of one page's comparison (a line of chrome_reference/budget.txt).
struct Budget {
  double share = 0;      // percent of the pixels within `levels`
  int levels = 0;        // per channel
  int text_levels = 0;   // inside text, no row may differ by more than this ...
  int text_run = 0;      // ... over more than this many pixels in a row
};

Budget read_budget(std::string_view page) {
  std::ifstream file(std::string(KESTRIN_CHROME_REFERENCE) + "/budget.txt");
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    Budget budget;
    fields >> name >> budget.share >> budget.levels >> budget.text_levels >> budget.text_run;
    if (name == page) return budget;
  }
  return {};
}

// A picture's pixels marked for the comparison, row by row.
class PixelMask {
 public:
  PixelMask(std::uint32_t width, std::uint32_t height) : width_(width), height_(height), bits_(std::size_t{width} * height) {}
  void mark(double x, double y) {
    if (!(x >= 0 && y >= 0 && x < width_ && y < height_)) return;
    bits_[std::size_t(y) * width_ + std::size_t(x)] = true;
  }
  // Every pixel within `reach` of the point.
  void mark_around(double x, double y, double reach) {
    for (double dy = -reach; dy <= reach; dy += 1) {
      for (double dx = -reach; dx <= reach; dx += 1) mark(x + dx, y + dy);
    }
  }
  void mark_rect(const ambrel::geom::Rect& r) {
    for (double y = std::floor(r.y0); y < r.y1; ++y) {
      for (double x = std::floor(r.x0); x < r.x1; ++x) mark(x, y);
    }
  }
  [[nodiscard]] bool at(std::uint32_t x, std::uint32_t y) const { return bits_[std::size_t(y) * width_ + x]; }

 private:
  std::uint32_t width_, height_;
  std::vector<bool> bits_;
};

// The document drawn into a recording scene: what the masks are made from.
brastel_paint_test::RecordingScene record_page(const brastel_dom::document::BaseDocument& document, const Page& page) {
  brastel_paint_test::RecordingScene scene;
  brastel_paint::render::BrastelDomPainter painter(document, page.width, page.height, 1.0, 0, 0);
  painter.paint_scene(scene);
  return scene;
}

// The edge pixels of curved outlines: shapes are drawn without antialiasing, so where a rounded
// corner or a round cap crosses a pixel we fill it or not while Chromium covers it partly.
PixelMask curved_edges(const brastel_paint_test::RecordingScene& scene, const Page& page) {
  using Kind = brastel_paint_test::Op::Kind;
  PixelMask mask(page.width, page.height);
  for (const auto& op : scene.ops) {
    if (op.kind != Kind::Fill && op.kind != Kind::Stroke) continue;
    const double reach = 1.0 + op.stroke_width / 2;
    ambrel::geom::Point last{0, 0};
    for (const ambrel::geom::PathEl& el : op.path.elements()) {
      if (el.kind == ambrel::geom::PathEl::Kind::CurveTo || el.kind == ambrel::geom::PathEl::Kind::QuadTo) {
        const bool cubic = el.kind == ambrel::geom::PathEl::Kind::CurveTo;
        for (int i = 0; i <= 16; ++i) {
          const double t = i / 16.0, u = 1 - t;
          const ambrel::geom::Point p =
              cubic ? ambrel::geom::Point{u * u * u * last.x + 3 * u * u * t * el.p0.x + 3 * u * t * t * el.p1.x +
                                              t * t * t * el.p2.x,
                                          u * u * u * last.y + 3 * u * u * t * el.p0.y + 3 * u * t * t * el.p1.y +
                                              t * t * t * el.p2.y}
                    : ambrel::geom::Point{u * u * last.x + 2 * u * t * el.p0.x + t * t * el.p1.x,
                                          u * u * last.y + 2 * u * t * el.p0.y + t * t * el.p1.y};
          const ambrel::geom::Point d = op.transform * p;
          mask.mark_around(std::floor(d.x), std::floor(d.y), std::ceil(reach));
        }
      }
      if (el.kind != ambrel::geom::PathEl::Kind::ClosePath) last = el.end_point();
    }
  }
  return mask;
}

// The boxes of the page's text: each glyph run from its first glyph's left to its last glyph's
// right, a font size above the baseline and a third of it below.
PixelMask text_boxes(const brastel_paint_test::RecordingScene& scene, const Page& page) {
  PixelMask mask(page.width, page.height);
  for (const auto& op : scene.of(brastel_paint_test::Op::Kind::Glyphs)) {
    if (op.glyphs.empty()) continue;
    double x0 = op.glyphs.front().x, x1 = op.glyphs.front().x, baseline = op.glyphs.front().y;
    for (const auto& g : op.glyphs) x0 = std::min<double>(x0, g.x), x1 = std::max<double>(x1, g.x);
    const ambrel::geom::Rect local{x0, baseline - op.font_size, x1 + op.font_size, baseline + op.font_size / 3};
    mask.mark_rect(op.transform.transform_rect_bbox(local));
  }
  return mask;
}

int channel_difference(const Image& a, const Image& b, std::uint32_t x, std::uint32_t y) {
  const auto pa = a.pixel(x, y);
  const auto pb = b.pixel(x, y);
  return std::max({std::abs(int(pa[0]) - int(pb[0])), std::abs(int(pa[1]) - int(pb[1])), std::abs(int(pa[2]) - int(pb[2]))});
}

// Paints the document at the page's size and holds it against Chromium's picture of the page
// within the page's budget; on a failure (or with KESTRIN_CHROMIUM_WRITE set) our picture is
// written to <page>.ours.png.
void expect_as_chromium_draws(const brastel_dom::document::BaseDocument& document, const Page& page) {
  auto target = brastel_paint_test::GlTarget::create(page.width, page.height);
  ASSERT_TRUE(target.has_value()) << (target ? "" : target.error());
  const Budget budget = read_budget(page.name);
  ASSERT_GT(budget.share, 0) << page.name;
  ASSERT_GT(budget.text_run, 0) << page.name;

  const Image ours = (*target)->paint(document);
  const auto theirs = quennor_test::read_png(std::string(KESTRIN_CHROME_REFERENCE) + "/" + page.name + ".png");
  ASSERT_TRUE(theirs.has_value()) << (theirs ? "" : theirs.error());
  ASSERT_EQ(theirs->width, ours.width);
  ASSERT_EQ(theirs->height, ours.height);

  const brastel_paint_test::RecordingScene scene = record_page(document, page);
  const PixelMask curves = curved_edges(scene, page);
  const PixelMask text = text_boxes(scene, page);
  std::uint64_t within = 0, masked = 0, beyond_in_text = 0;
  int longest_text_run = 0;
  std::uint32_t worst_row = 0, worst_x = 0;
  for (std::uint32_t y = 0; y < page.height; ++y) {
    int run = 0;
    for (std::uint32_t x = 0; x < page.width; ++x) {
      const int difference = channel_difference(ours, *theirs, x, y);
      if (curves.at(x, y)) {
        masked += 1;
        run = 0;
        continue;
      }
      if (difference <= budget.levels) within += 1;
      if (difference > budget.levels && text.at(x, y)) beyond_in_text += 1;
      run = text.at(x, y) && difference > budget.text_levels ? run + 1 : 0;
      if (run > longest_text_run) longest_text_run = run, worst_row = y, worst_x = x;
    }
  }
  const double share = 100.0 * double(within + masked) / (double(page.width) * page.height);
  std::printf("[chromium] %s %.3f %% within %d levels (budget %.1f %%; of the pixels beyond, %llu in text), "
              "%llu curved edge pixels masked; longest run in text beyond %d levels: %d px (row %u, ending at x %u; "
              "budget %d)\n",
              page.name, share, budget.levels, budget.share, static_cast<unsigned long long>(beyond_in_text),
              static_cast<unsigned long long>(masked), budget.text_levels, longest_text_run, worst_row, worst_x,
              budget.text_run);
  const std::string written = std::string(page.name) + ".ours.png";
  const bool failed = share < budget.share || longest_text_run > budget.text_run;
  if (failed || std::getenv("KESTRIN_CHROMIUM_WRITE") != nullptr) {
    (void)tarnel_egl_test_support::write_png(ours, written);
  }
  EXPECT_GE(share, budget.share) << "our picture is in " << written;
  EXPECT_LE(longest_text_run, budget.text_run) << "row " << worst_row << " differs over " << longest_text_run
                                               << " pixels ending at x " << worst_x << "; our picture is in "
                                               << written;
}

TEST(ChromeReference, TheStartPageLooksAsChromiumDrawsTheSameDocument) {
  kt::HeadlessChrome chrome(reference_library(), start_page.width, start_page.height);
  settle_start_page(chrome);
  expect_as_chromium_draws(*chrome.doc().inner(), start_page);
}

TEST(ChromeReference, TheDeveloperToolsLookAsChromiumDrawsTheSameDocuments) {
  for (const auto& [page, mode] : developer_tools_pages) {
    SCOPED_TRACE(page.name);
    DeveloperToolsDocument tools(mode, page.width, page.height);
    expect_as_chromium_draws(*tools.doc().inner(), page);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Both pictures are drawn with the same installed fonts, whatever else the machine has; this must
  // hold before the first font is looked up.
  setenv("FONTCONFIG_FILE", KESTRIN_CHROME_REFERENCE "/fonts.conf", 1);
  if (argc > 2 && std::strcmp(argv[1], "--write-page") == 0) return write_pages(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
