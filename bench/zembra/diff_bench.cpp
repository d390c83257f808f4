// The operations of the js-framework-benchmark on a zembra table of rows, diffed into a sink that
// only counts the mutations: the framework's own share of each operation (rendering the component,
// diffing, emitting). Writing into a real document comes on top.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "orvale/frame_memory.h"
#include "zembra/zembra.h"

namespace {

using namespace zembra;

struct Row {
  std::uint64_t id = 0;
  std::string label;
};

struct Table {
  Signal<std::vector<Row>> rows{std::vector<Row>{}};
  Signal<std::uint64_t> selected{0};
};

class CountingSink final : public MutationSink {
 public:
  std::size_t count = 0;
  void load_template(const Template&, std::size_t, ElementId) override { ++count; }
  void assign_node_id(std::span<const std::uint8_t>, ElementId) override { ++count; }
  void create_placeholder(ElementId) override { ++count; }
  void create_text_node(std::string_view, ElementId) override { ++count; }
  void set_node_text(std::string_view, ElementId) override { ++count; }
  void push_root(ElementId) override { ++count; }
  void append_children(ElementId, std::size_t) override { ++count; }
  void insert_nodes_after(ElementId, std::size_t) override { ++count; }
  void insert_nodes_before(ElementId, std::size_t) override { ++count; }
  void replace_node_with(ElementId, std::size_t) override { ++count; }
  void replace_placeholder_with_nodes(std::span<const std::uint8_t>, std::size_t) override { ++count; }
  void remove_node(ElementId) override { ++count; }
  void set_attribute(std::string_view, std::optional<std::string_view>, const AttributeValue&, ElementId) override {
    ++count;
  }
  void create_event_listener(std::string_view, ElementId) override { ++count; }
  void remove_event_listener(std::string_view, ElementId) override { ++count; }
};

// The benchmark's keyed row: id, a label that selects the row, a remove link, a spacer.
VNode row(const Row& data, bool selected, const Table& table) {
  using namespace zembra::tpl;
  static const Template view{
      "row",
      {el("tr", {dyn_attr(0)},
          {el("td", {attr("class", "col-md-1")}, {dyn(0)}),
           el("td", {attr("class", "col-md-4")}, {el("a", {dyn_attr(1)}, {dyn(1)})}),
           el("td", {attr("class", "col-md-1")},
              {el("a", {dyn_attr(2)},
                  {el("span", {attr("class", "glyphicon glyphicon-remove"), attr("aria-hidden", "true")})})}),
           el("td", {attr("class", "col-md-6")})})}};
  const std::uint64_t id = data.id;
  return VNode(view, {text_node(std::to_string(id)), text_node(data.label)},
               {attribute("class", selected ? "danger" : ""), on::click([table, id] { table.selected.set(id); }),
                on::click([table, id] {
                  table.rows.update([id](std::vector<Row>& rows) { std::erase_if(rows, [id](const Row& r) { return r.id == id; }); });
                })})
      .with_key(std::to_string(id));
}

Element table_view(Scope& cx) {
  using namespace zembra::tpl;
  static const Template view{
      "table", {el("table", {attr("class", "table table-hover table-striped test-data")}, {el("tbody", {}, {dyn(0)})})}};
  const auto& table = cx.use_context<Table>();
  const std::uint64_t selected = table.selected();
  std::vector<VNode> rows;
  rows.reserve(table.rows().size());
  for (const Row& data : table.rows.read()) rows.push_back(row(data, data.id == selected, table));
  return VNode(view, {std::move(rows)});
}

// Labels as the benchmark makes them: adjective, colour, noun.
class Labels {
 public:
  std::vector<Row> make(std::size_t count) {
    static constexpr std::array adjectives{"pretty", "large", "big", "small", "tall", "short", "long", "handsome",
                                           "plain", "quaint", "clean", "elegant", "easy", "angry", "crazy"};
    static constexpr std::array colours{"red", "yellow", "blue", "green", "pink", "brown", "purple", "white", "black"};
    static constexpr std::array nouns{"table", "chair", "house", "bbq", "desk", "car", "pony", "cookie", "sandwich"};
    std::vector<Row> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      rows.push_back(Row{next_id_++, std::string(adjectives[random_() % adjectives.size()]) + " " +
                                         colours[random_() % colours.size()] + " " + nouns[random_() % nouns.size()]});
    }
    return rows;
  }

 private:
  std::mt19937 random_{7};
  std::uint64_t next_id_ = 1;
};

struct Bench {
  explicit Bench(std::size_t initial_rows) : tree(table_view) {
    tree.provide_root_context(Table{});
    table = &tree.root_scope().use_context<Table>();
    table->rows.set(labels.make(initial_rows));
    tree.rebuild(sink);
    sink.count = 0;
  }
  // The timed part: poll for the work and render it.
  void render() {
    if (tree.wait_for_work().poll({})) tree.render_immediate(sink);
  }

  VirtualTree tree;
  Table* table = nullptr;
  Labels labels;
  CountingSink sink;
};

// Runs `change` then the render, timed, on a fresh table of `initial_rows` rows each iteration.
template <class Change>
void measure(benchmark::State& state, std::size_t initial_rows, Change change) {
  std::size_t mutations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto bench = std::make_unique<Bench>(initial_rows);
    state.ResumeTiming();
    change(*bench);
    bench->render();
    state.PauseTiming();
    mutations = bench->sink.count;
    bench.reset();
    state.ResumeTiming();
  }
  state.counters["mutations"] = static_cast<double>(mutations);
}

void create_1000(benchmark::State& state) {
  measure(state, 0, [](Bench& b) { b.table->rows.set(b.labels.make(1000)); });
}
void replace_all_1000(benchmark::State& state) {
  measure(state, 1000, [](Bench& b) { b.table->rows.set(b.labels.make(1000)); });
}
void update_every_10th(benchmark::State& state) {
  measure(state, 1000, [](Bench& b) {
    b.table->rows.update([](std::vector<Row>& rows) {
      for (std::size_t i = 0; i < rows.size(); i += 10) rows[i].label += " !!!";
    });
  });
}
void swap_two_rows(benchmark::State& state) {
  measure(state, 1000, [](Bench& b) { b.table->rows.update([](std::vector<Row>& rows) { std::swap(rows[1], rows[998]); }); });
}
void remove_one_row(benchmark::State& state) {
  measure(state, 1000, [](Bench& b) { b.table->rows.update([](std::vector<Row>& rows) { rows.erase(rows.begin() + 500); }); });
}
void create_10000(benchmark::State& state) {
  measure(state, 0, [](Bench& b) { b.table->rows.set(b.labels.make(10000)); });
}

}  // namespace

BENCHMARK(create_1000)->Unit(benchmark::kMillisecond);
BENCHMARK(replace_all_1000)->Unit(benchmark::kMillisecond);
BENCHMARK(update_every_10th)->Unit(benchmark::kMillisecond);
BENCHMARK(swap_two_rows)->Unit(benchmark::kMillisecond);
BENCHMARK(remove_one_row)->Unit(benchmark::kMillisecond);
BENCHMARK(create_10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // As in the product's frame loop: memory freed by one render stays with the process for the next.
  orvale::frame_memory::keep_freed_memory();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
