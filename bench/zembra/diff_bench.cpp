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
#include "js_table.h"
#include "zembra/zembra.h"

namespace {

using namespace zembra;
using js_table::Labels;
using js_table::Row;
using js_table::Table;
using js_table::table_view;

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
// One untimed run goes first, as in the document benchmark.
template <class Change>
void measure(benchmark::State& state, std::size_t initial_rows, Change change) {
  {
    Bench warm_up(initial_rows);
    change(warm_up);
    warm_up.render();
  }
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

}  // namespace

int main(int argc, char** argv) {
  // As in the product's frame loop: memory freed by one render stays with the process for the next.
  orvale::frame_memory::keep_freed_memory();
  for (const js_table::Operation& op : js_table::operations()) {
    benchmark::RegisterBenchmark(op.name, [&op](benchmark::State& state) {
      measure(state, op.initial_rows, [&op](Bench& b) { op.change(*b.table, b.labels); });
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
