// The operations of the js-framework-benchmark applied through the document bridge: the tree's
// render, the mutation writer and the document's mutator, into a real document (style and layout
// are not part of it; they run at the next draw). Each figure is printed against its target.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "js_table.h"
#include "orvale/frame_memory.h"
#include "../support/reference_ratio.h"
#include "zembra/zembra.h"
#include "zembra_native_dom/zembra_document.h"

namespace {

using zembra_native_dom::zembra_document::ZembraDocument;

struct Bench {
  explicit Bench(std::size_t initial_rows)
      : doc(zembra::VirtualTree(js_table::table_view), brastel_dom::document::DocumentConfig{}) {
    doc.tree().provide_root_context(js_table::Table{});
    table = &doc.tree().root_scope().use_context<js_table::Table>();
    table->rows.set(labels.make(initial_rows));
    doc.initial_build();
  }

  ZembraDocument doc;
  js_table::Table* table = nullptr;
  js_table::Labels labels;
};

// Times `change` and the document's poll that renders it, on a fresh table each iteration. One
// untimed run goes first, as the js-framework-benchmark warms up before it measures: otherwise a
// run that takes longer than the minimum time is the only one timed, and it pays for the first use
// of its memory (page faults), which later documents reuse.
void measure(benchmark::State& state, const js_table::Operation& op) {
  {
    Bench warm_up(op.initial_rows);
    op.change(*warm_up.table, warm_up.labels);
    (void)warm_up.doc.poll(nullptr);
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto bench = std::make_unique<Bench>(op.initial_rows);
    state.ResumeTiming();
    op.change(*bench->table, bench->labels);
    if (!bench->doc.poll(nullptr)) state.SkipWithError("the change rendered nothing");
    state.PauseTiming();
    bench.reset();
    state.ResumeTiming();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // As in the product's frame loop: memory freed by one render stays with the process for the next.
  orvale::frame_memory::keep_freed_memory();
  std::vector<kestrin_bench::TimeLimit> limits;
  for (const js_table::Operation& op : js_table::operations()) {
    benchmark::RegisterBenchmark(op.name, [&op](benchmark::State& state) { measure(state, op); })
        ->Unit(benchmark::kMillisecond);
    limits.push_back({op.name, op.target_ms / 1000.0});
  }
  return kestrin_bench::run_with_ratios(argc, argv, {}, limits);
}
