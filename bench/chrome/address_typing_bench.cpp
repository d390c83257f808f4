// Typing one character into the chrome's address field, up to the redrawn suggestion list: the key
// and the input method's committed text into the focused field of the chrome document (the
// document's editing, its "input" event through the framework bridge to the chrome's handler), the
// chrome's render with its library search and suggestion list written into the document, style and
// layout, and the paint of the whole 1280 x 800 window into the vector context's scene. The target
// for that path is 2 ms. The split is printed as counters (milliseconds per keystroke), with the
// frame's GPU work on a headless Mesa framebuffer, which comes on top: as the browser draws it, the
// chrome's kept layer drawn again where it changed and those parts laid over the window, until
// glFinish returns. The second benchmark times the whole keystroke with that GPU work (target
// 4 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "../support/reference_ratio.h"
#include "brastel_paint/render/render.h"
#include "brastel_paint_test_support/render.h"
#include "brastel_traits/events.h"
#include "headless_chrome.h"
#include "kestrin_common/profiler.h"
#include "quarvell/view_layer.h"
#include "tarnel/native/gl.h"
#include "zembra_native_dom/zembra_document.h"

namespace {

namespace ev = brastel_traits::events;
using namespace kestrin_browser;
using Clock = std::chrono::steady_clock;
using brastel_paint::render::BrastelDomPainter;
using zembra_native_dom::zembra_document::ZembraDocument;

constexpr std::uint32_t width = 1280;
constexpr std::uint32_t height = 800;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A catalog-sized library: 60 experiences with titles and tag lines to search.
library::BrowserLibrary bench_library() {
  static const char* words[] = {"Orbit", "Paper", "Ember", "Grid", "Letter", "Lantern", "Garden", "Boats", "Fountain", "Serpent"};
  std::vector<library::PublishedExperience> entries;
  for (int i = 0; i < 60; ++i) {
    library::PublishedExperience entry;
    entry.id = "experience-" + std::to_string(i);
    entry.title = std::string(words[i % 10]) + " " + words[(i / 10 + 3) % 10] + " " + std::to_string(i);
    entry.tag_line = i % 2 ? "PLACE / CALM" : "OBJECT / PLAYFUL";
    entry.initials = entry.title.substr(0, 2);
    entry.curated = i % 3 == 0;
    entry.visual_class = "demo-visual visual-remote";
    entry.icon_url = "https://cdn.example.test/" + entry.id + ".png";
    entry.source.value = library::ExperienceSource::Bundled{"/nonexistent/" + entry.id + ".wasm"};
    entries.push_back(std::move(entry));
  }
  return library::BrowserLibrary::create(std::move(entries)).value();
}

// The elements of the document with this class, in document order.
std::size_t count_class(const brastel_dom::document::BaseDocument& doc, std::string_view name) {
  static const kestrin_common::Atom class_attr("class");
  std::size_t found = 0;
  doc.visit_preorder(brastel_traits::NodeId{0}, [&](const brastel_dom::node::Node& node) {
    if (auto classes = node.attr(class_attr)) {
      const std::string padded = " " + std::string(*classes) + " ";
      if (padded.find(" " + std::string(name) + " ") != std::string::npos) ++found;
    }
    return true;
  });
  return found;
}

ev::BrastelPointerEvent pointer_at(float x, float y, std::uint8_t buttons) {
  ev::BrastelPointerEvent event;
  event.page_x = event.client_x = event.screen_x = x;
  event.page_y = event.client_y = event.screen_y = y;
  event.buttons = buttons;
  return event;
}
ev::BrastelKeyEvent key(ev::Key k) {
  ev::BrastelKeyEvent event;
  event.key = std::move(k);
  return event;
}

// The chrome document at 1280 x 800, as the browser builds it, and a GL target.
struct Chrome {
  kestrin_browser::testing::HeadlessChrome headless{bench_library(), width, height};
  ZembraDocument* doc = &headless.doc();
  std::unique_ptr<brastel_paint_test::GlTarget> target;
  quarvell::ViewLayer layer;
  long long drawn_pixels = 0;  // of the last frame

  Chrome() {
    if (auto made = brastel_paint_test::GlTarget::create(width, height)) target = std::move(*made);
    if (!target) return;
    (void)layer.fit(target->backend(), width, height);
    target->window().set_target(layer.pass(), true);
  }
  void frame(double now) { headless.frame(now); }
  // One frame of the window as the browser draws it; answers the paint call's own time (the
  // document into the vector context's scene). The GPU's work follows until glFinish: the chrome's
  // kept layer drawn again where its draws changed, and those parts laid over the window.
  Clock::duration draw() {
    Clock::duration painted{};
    target->window().render_with_ctx(target->backend(), [&](ambrel_quennor::paint_scene::QuennorScenePainter& scene) {
      const auto t0 = Clock::now();
      BrastelDomPainter painter(*doc->inner(), width, height, 1.0, 0, 0);
      painter.paint_scene(scene);
      painted = Clock::now() - t0;
    });
    const std::vector<tarnel::native::PixelRect>& drawn = target->window().kept_frame().drawn;
    drawn_pixels = 0;
    for (const tarnel::native::PixelRect& box : drawn) drawn_pixels += box.area();
    layer.composite(target->backend(), drawn);
    tarnel::native::gl::glFinish();
    return painted;
  }
  // A click in the middle of the address field focuses it and opens the suggestion list; the
  // address it shows is selected and deleted, so that typing searches the library.
  void focus_address_field(double now) {
    doc->handle_ui_event(ev::ui::PointerDown{pointer_at(width / 2.0f, 22, 1)});
    doc->handle_ui_event(ev::ui::PointerUp{pointer_at(width / 2.0f, 22, 0)});
    doc->handle_ui_event(ev::ui::AppleStandardKeybinding{"selectAll:"});
    doc->handle_ui_event(ev::ui::KeyDown{key(ev::Key::named(ev::NamedKey::Backspace))});
    frame(now);
  }
};

// With `whole_frame`, the iteration's time is the whole keystroke up to the drawn frame, GPU work
// included; otherwise the keystroke's path up to the painted scene.
void type_into_the_address_field(benchmark::State& state, bool whole_frame) {
  Chrome chrome;
  if (!chrome.target) {
    state.SkipWithError("no headless GL");
    return;
  }
  // Typing starts after the mascot's wave (2.65 s), as a user's does: the animation is not timed.
  double now = 0;
  chrome.frame(now);
  chrome.focus_address_field(now = 3.0);
  if (count_class(*chrome.doc->inner(), "address-suggestions") == 0) {
    state.SkipWithError("the address field did not open its suggestion list");
    return;
  }
  for (int i = 0; i < 3; ++i) (void)chrome.draw();  // glyphs rasterised, buffers grown

  // Typing "lantern" letter by letter, then deleting it again, over and over: each keystroke
  // changes the search and the list.
  const std::string word = "lantern";
  std::size_t step = 0;
  double input = 0, render = 0, resolve = 0, paint = 0, gpu = 0, pixels = 0;
  // The resolve's steps, from the frame profiler's scopes (recording costs a little on top).
  std::map<std::string, double> steps;
  double text_layouts = 0, box_layouts = 0;  // built and computed per keystroke
  kestrin_common::set_profiler_enabled(true);
  (void)kestrin_common::take_profile_records();
  for (auto _ : state) {
    const std::size_t phase = step++ % (2 * word.size());
    const auto t0 = Clock::now();
    if (phase < word.size()) {
      const std::string letter(1, word[phase]);
      chrome.doc->handle_ui_event(ev::ui::KeyDown{key(ev::Key::character(letter))});
      chrome.doc->handle_ui_event(ev::ui::Ime{ev::ime::Commit{letter}});
    } else {
      chrome.doc->handle_ui_event(ev::ui::KeyDown{key(ev::Key::named(ev::NamedKey::Backspace))});
    }
    const auto t1 = Clock::now();
    if (!chrome.doc->poll(nullptr)) {
      state.SkipWithError("the keystroke rendered nothing");
      return;
    }
    const auto t2 = Clock::now();
    chrome.doc->inner_mut()->resolve(now += 1.0 / 60.0);
    const auto t3 = Clock::now();
    const Clock::duration painted = chrome.draw();
    const auto t4 = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(whole_frame ? t4 - t0 : t3 - t0 + painted).count());
    pixels += static_cast<double>(chrome.drawn_pixels);
    input += ms(t1 - t0);
    render += ms(t2 - t1);
    resolve += ms(t3 - t2);
    paint += ms(painted);
    gpu += ms(t4 - t3 - painted);
    for (const kestrin_common::ProfileRecord& record : kestrin_common::take_profile_records()) {
      if (record.depth == 1 && record.name.starts_with("resolve: ")) {
        steps[record.name.substr(9, record.name.find(' ', 9) - 9)] += ms(record.duration);
      } else if (record.name == "deferred tasks") {
        text_layouts += std::stod(record.data);
      } else if (record.name == "compute_child_layout") {
        ++box_layouts;
      }
    }
  }
  kestrin_common::set_profiler_enabled(false);
  const double n = static_cast<double>(state.iterations());
  state.counters["input_ms"] = input / n;
  state.counters["render_ms"] = render / n;
  state.counters["resolve_ms"] = resolve / n;
  state.counters["paint_ms"] = paint / n;
  state.counters["gpu_frame_ms"] = gpu / n;
  state.counters["drawn_pixels"] = pixels / n;
  for (const auto& [name, total] : steps) state.counters["resolve." + name] = total / n;
  state.counters["text_layouts"] = text_layouts / n;
  state.counters["box_layouts"] = box_layouts / n;
  state.counters["suggestions"] = static_cast<double>(count_class(*chrome.doc->inner(), "address-suggestion"));
}
// The time is the keystroke's path up to the painted scene; the flush to the GPU back end and the
// GPU's work on the frame (Mesa's software rasteriser here) are the `gpu_frame_ms` counter.
void BM_TypeOneCharacterIntoTheAddressField(benchmark::State& state) { type_into_the_address_field(state, false); }
BENCHMARK(BM_TypeOneCharacterIntoTheAddressField)->UseManualTime()->Unit(benchmark::kMillisecond);

// The time is the whole keystroke up to the drawn suggestions, GPU work included.
void BM_TypeOneCharacterUpToTheDrawnFrame(benchmark::State& state) { type_into_the_address_field(state, true); }
BENCHMARK(BM_TypeOneCharacterUpToTheDrawnFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return kestrin_bench::run_with_ratios(argc, argv, {},
                                        {{"BM_TypeOneCharacterIntoTheAddressField/manual_time", 2e-3},
                                         {"BM_TypeOneCharacterUpToTheDrawnFrame/manual_time", 4e-3}});
}
