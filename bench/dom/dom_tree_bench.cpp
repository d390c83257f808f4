// Builds a 20,000-node document through the mutator and walks it in document order, and reports
// what one node costs in memory.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "brastel_dom/document/document.h"
#include "brastel_dom/mutator/mutator.h"

namespace {

using brastel_dom::document::BaseDocument;
using brastel_dom::document::DocumentConfig;
using brastel_dom::mutator::DocumentMutator;
using brastel_dom::node::Attribute;
using brastel_dom::node::QualName;
using brastel_traits::NodeId;

constexpr std::size_t target_nodes = 20'000;

NodeId element(DocumentMutator& m, std::string_view name, std::string_view cls) {
  return m.create_element(QualName::html(name), {Attribute{QualName::plain("class"), std::string(cls)}});
}

// html > body > rows of cards: each card a div with a heading, a paragraph of text and a button,
// the shape of a UI page. Returns the number of nodes below the Document node.
std::size_t build(BaseDocument& doc) {
  auto m = doc.mutate();
  const NodeId html = m.create_element(QualName::html("html"), {});
  const NodeId body = m.create_element(QualName::html("body"), {});
  m.append_children(html, std::vector{body});
  m.append_children(NodeId{0}, std::vector{html});
  std::size_t count = 2;
  for (std::size_t row = 0; count < target_nodes; ++row) {
    const NodeId section = element(m, "section", "row");
    std::vector<NodeId> cards;
    for (int card = 0; card < 4 && count < target_nodes; ++card) {
      const NodeId box = element(m, "div", "card");
      const NodeId title = element(m, "h2", "title");
      const NodeId text = element(m, "p", "text");
      const NodeId button = element(m, "button", "open");
      m.append_children(title, std::vector{m.create_text_node("Experience " + std::to_string(row))});
      m.append_children(text, std::vector{m.create_text_node("An interactive program")});
      m.append_children(button, std::vector{m.create_text_node("Open")});
      m.append_children(box, std::vector{title, text, button});
      cards.push_back(box);
      count += 7;
    }
    m.append_children(section, cards);
    m.append_children(body, std::vector{section});  // attach the whole row in one step, as a UI bridge does
    count += 1;
  }
  return count;
}

std::size_t walk(const BaseDocument& doc) {
  std::size_t visited = 0;
  doc.visit_preorder(NodeId{0}, [&visited](const brastel_dom::node::Node&) {
    ++visited;
    return true;
  });
  return visited;
}

DocumentConfig config() {
  DocumentConfig c;
  c.ua_stylesheets = std::vector<std::string>{};
  return c;
}

void BM_BuildAndWalk(benchmark::State& state) {
  std::size_t nodes = 0;
  for (auto _ : state) {
    BaseDocument doc(config());
    nodes = build(doc);
    benchmark::DoNotOptimize(walk(doc));
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["nodes_per_second"] =
      benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuildAndWalk)->Unit(benchmark::kMillisecond);

void BM_WalkInDocumentOrder(benchmark::State& state) {
  BaseDocument doc(config());
  const std::size_t nodes = build(doc);
  for (auto _ : state) benchmark::DoNotOptimize(walk(doc));
  state.counters["nodes_per_second"] =
      benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WalkInDocumentOrder)->Unit(benchmark::kMillisecond);

// Heap bytes in use, malloc's own chunk headers included.
std::size_t heap_in_use() { return mallinfo2().uordblks; }

// Heap bytes per node: a text node, an element (its element data, attributes and style data
// included), and an element once it has been laid out (with its layout records). Each figure also
// carries the node's share of the slot vector.
void BM_BytesPerNode(benchmark::State& state) {
  constexpr std::size_t count = 10'000;
  double text_bytes = 0.0;
  double element_bytes = 0.0;
  double laid_out_bytes = 0.0;
  for (auto _ : state) {
    {
      BaseDocument doc(config());
      auto m = doc.mutate();
      const std::size_t before = heap_in_use();
      for (std::size_t i = 0; i < count; ++i) benchmark::DoNotOptimize(m.create_text_node("Open"));
      text_bytes = static_cast<double>(heap_in_use() - before) / count;
    }
    BaseDocument doc(config());
    auto m = doc.mutate();
    std::vector<NodeId> elements;
    elements.reserve(count);
    const std::size_t before = heap_in_use();
    for (std::size_t i = 0; i < count; ++i) elements.push_back(element(m, "div", "card"));
    const std::size_t built = heap_in_use();
    for (const NodeId id : elements) doc.node(id).ensure_layout_data();
    element_bytes = static_cast<double>(built - before) / count;
    laid_out_bytes = static_cast<double>(heap_in_use() - before) / count;
  }
  state.counters["node_record"] = static_cast<double>(sizeof(brastel_dom::node::Node));
  state.counters["text_node"] = text_bytes;
  state.counters["element"] = element_bytes;
  state.counters["laid_out_element"] = laid_out_bytes;
}
BENCHMARK(BM_BytesPerNode)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
