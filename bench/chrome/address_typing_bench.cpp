// Typing one character into the chrome's address field: the input event's handler, the chrome's
// render with its library search and suggestion list, and the diff into a sink that counts the
// mutations. The document's style, layout and painting of the list come on top (the target for
// the whole path is 2 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "kestrin_browser/media/builtin_assets.h"
#include "kestrin_browser/ui/browser_chrome.h"
#include "kestrin_browser/ui/root_contexts.h"

namespace {

using namespace kestrin_browser;

struct TypedText {
  std::string value;
};

class TypedForm final : public zembra::events::FormData {
 public:
  explicit TypedForm(std::string value) : value_(std::move(value)) {}
  std::string value() const override { return value_; }
  std::vector<std::pair<std::string, zembra::events::FormValue>> values() const override { return {}; }
  bool valid() const override { return true; }
  std::vector<zembra::events::FileData> files() const override { return {}; }

 private:
  std::string value_;
};

class FormOnlyConverter final : public zembra::events::HtmlEventConverter {
 public:
#define BENCH_UNUSED(Type, kind) \
  std::unique_ptr<zembra::events::Type> convert_##kind##_data(const zembra::events::PlatformEventData&) const override { return nullptr; }
  BENCH_UNUSED(AnimationData, animation)
  BENCH_UNUSED(CancelData, cancel)
  BENCH_UNUSED(ClipboardData, clipboard)
  BENCH_UNUSED(CompositionData, composition)
  BENCH_UNUSED(DragData, drag)
  BENCH_UNUSED(FocusData, focus)
  BENCH_UNUSED(ImageData, image)
  BENCH_UNUSED(KeyboardData, keyboard)
  BENCH_UNUSED(MediaData, media)
  BENCH_UNUSED(MountedData, mounted)
  BENCH_UNUSED(MouseData, mouse)
  BENCH_UNUSED(PointerData, pointer)
  BENCH_UNUSED(ResizeData, resize)
  BENCH_UNUSED(ScrollData, scroll)
  BENCH_UNUSED(SelectionData, selection)
  BENCH_UNUSED(ToggleData, toggle)
  BENCH_UNUSED(TouchData, touch)
  BENCH_UNUSED(TransitionData, transition)
  BENCH_UNUSED(VisibleData, visible)
  BENCH_UNUSED(WheelData, wheel)
#undef BENCH_UNUSED
  std::unique_ptr<zembra::events::FormData> convert_form_data(const zembra::events::PlatformEventData& payload) const override {
    return std::make_unique<TypedForm>(payload.get<TypedText>()->value);
  }
};

// Counts the mutations and remembers the elements that listen to "input" and "focus".
class CountingSink final : public zembra::MutationSink {
 public:
  std::size_t count = 0;
  zembra::ElementId input{};
  void load_template(const zembra::Template&, std::size_t, zembra::ElementId) override { ++count; }
  void assign_node_id(std::span<const std::uint8_t>, zembra::ElementId) override { ++count; }
  void create_placeholder(zembra::ElementId) override { ++count; }
  void create_text_node(std::string_view, zembra::ElementId) override { ++count; }
  void set_node_text(std::string_view, zembra::ElementId) override { ++count; }
  void push_root(zembra::ElementId) override { ++count; }
  void append_children(zembra::ElementId, std::size_t) override { ++count; }
  void insert_nodes_after(zembra::ElementId, std::size_t) override { ++count; }
  void insert_nodes_before(zembra::ElementId, std::size_t) override { ++count; }
  void replace_node_with(zembra::ElementId, std::size_t) override { ++count; }
  void replace_placeholder_with_nodes(std::span<const std::uint8_t>, std::size_t) override { ++count; }
  void remove_node(zembra::ElementId) override { ++count; }
  void set_attribute(std::string_view, std::optional<std::string_view>, const zembra::AttributeValue&, zembra::ElementId) override {
    ++count;
  }
  void create_event_listener(std::string_view name, zembra::ElementId id) override {
    ++count;
    if (name == "input") input = id;
  }
  void remove_event_listener(std::string_view, zembra::ElementId) override { ++count; }
};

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
    entry.icon_url = "https://cdn.example.test/" + entry.id + ".png";
    entry.source.value = library::ExperienceSource::Bundled{"/nonexistent/" + entry.id + ".wasm"};
    entries.push_back(std::move(entry));
  }
  return library::BrowserLibrary::create(std::move(entries)).value();
}

void BM_TypeOneCharacterIntoTheAddressField(benchmark::State& state) {
  zembra::events::set_event_converter(std::make_unique<FormOnlyConverter>());
  auto runtime = sarvo::Runtime::create({.worker_threads = 1}).value();
  auto entered = runtime.enter();
  const auto folder = std::filesystem::temp_directory_path() / ("kestrin-bench-chrome-" + std::to_string(::getpid()));
  const auto library = bench_library();
  zembra::VirtualTree tree(ui::browser);
  tree.provide_root_context(ui::HostLink{});
  tree.provide_root_context(ui::BrowserLaunchConfig{});
  tree.provide_root_context(preferences::PreferenceStore::in_memory());
  tree.provide_root_context(library);
  tree.provide_root_context(delivery::BrowserDelivery::bundled_only(
      library, std::make_shared<cache::ArtifactCache>(folder / "cache", 1ull << 32, cache::ArtifactKeyring{})));
  tree.provide_root_context(ui::BrowserStartupState{});
  tree.provide_root_context(media::BrowserMediaProvider(runtime.handle(), folder / "media", media::builtin_assets()));
  tree.provide_root_context(ui::BrowserInputState{});
  CountingSink sink;
  tree.rebuild(sink);
  sink.count = 0;

  // Typing "lantern" letter by letter, then deleting it again, over and over.
  const std::string word = "lantern";
  std::size_t step = 0;
  for (auto _ : state) {
    const std::size_t phase = step++ % (2 * word.size());
    const std::size_t length = phase < word.size() ? phase + 1 : 2 * word.size() - phase - 1;
    auto payload = std::make_shared<const zembra::events::PlatformEventData>(zembra::events::PlatformEventData::wrap(TypedText{word.substr(0, length)}));
    tree.handle_event("input", zembra::events::make_platform_event(std::move(payload), true), sink.input);
    if (tree.wait_for_work().poll({})) tree.render_immediate(sink);
  }
  state.counters["mutations_per_keystroke"] = benchmark::Counter(static_cast<double>(sink.count), benchmark::Counter::kAvgIterations);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_TypeOneCharacterIntoTheAddressField)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
