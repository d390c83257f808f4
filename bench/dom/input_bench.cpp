// Input through the document's event entry:
//  - one key press typed into the focused address field of the chrome-sized document, from the
//    window-level events (the key and the input method's committed text, or Backspace) to the next
//    resolved frame: at most 0.5 ms;
//  - a pointer move across a 5,000-node document (hit test, hover chain update, enter and leave
//    events): at most 50 us.
// Prints both against their limits after the figures.
#include <benchmark/benchmark.h>

#include <string>

#include "../support/reference_ratio.h"
#include "chrome_document.h"
#include "brastel_traits/events.h"

namespace {

namespace ev = brastel_traits::events;
using bench_dom::BaseDocument;
using bench_dom::NodeId;

const kestrin_common::Atom input_name{"input"};

NodeId first_input(const BaseDocument& doc) {
  std::optional<NodeId> found;
  doc.visit_preorder(NodeId{0}, [&](const brastel_dom::node::Node& node) {
    if (node.element_named(input_name) != nullptr) found = node.id;
    return !found;
  });
  return *found;
}

ev::BrastelKeyEvent key(ev::Key k) {
  ev::BrastelKeyEvent event;
  event.key = std::move(k);
  return event;
}

void BM_KeyPressIntoFocusedInput(benchmark::State& state) {
  auto doc = bench_dom::document_with(bench_dom::chrome_css, bench_dom::chrome_body());
  doc->resolve(0.0);
  doc->set_focus_to(first_input(*doc));
  double now = 0.0;
  bool type_letter = true;
  for (auto _ : state) {
    // Typing and deleting in turn keeps the field's text the same length.
    if (type_letter) {
      doc->handle_ui_event(ev::ui::KeyDown{key(ev::Key::character("a"))});
      doc->handle_ui_event(ev::ui::Ime{ev::ime::Commit{"a"}});
    } else {
      doc->handle_ui_event(ev::ui::KeyDown{key(ev::Key::named(ev::NamedKey::Backspace))});
    }
    type_letter = !type_letter;
    now += 1.0 / 60.0;
    doc->resolve(now);
  }
}
BENCHMARK(BM_KeyPressIntoFocusedInput)->Unit(benchmark::kMicrosecond);

// 50 rows of 49 cells, each cell an element with a text: 5,000 nodes with the frame.
std::string grid_body() {
  std::string body = "<div class=grid>";
  for (int row = 0; row < 50; ++row) {
    body += "<div class=row>";
    for (int cell = 0; cell < 49; ++cell) body += "<span class=cell>" + std::to_string(row * 49 + cell) + "</span>";
    body += "</div>";
  }
  return body + "</div>";
}

void BM_PointerMoveAcrossLargeDocument(benchmark::State& state) {
  auto doc = bench_dom::document_with(
      "body { margin: 0 } .row { display: flex; height: 12px } .cell { display: block; width: 16px; height: 12px }"
      " .cell:hover { background: yellow }",
      grid_body());
  doc->resolve(0.0);
  state.counters["nodes"] = static_cast<double>(doc->nodes->len());
  int step = 0;
  for (auto _ : state) {
    // A diagonal sweep: each move lands on another cell, in another row every few moves.
    ev::BrastelPointerEvent pointer;
    pointer.page_x = pointer.client_x = static_cast<float>((step * 7) % 780);
    pointer.page_y = pointer.client_y = static_cast<float>((step * 5) % 598);
    ++step;
    doc->handle_ui_event(ev::ui::PointerMove{pointer});
  }
}
BENCHMARK(BM_PointerMoveAcrossLargeDocument)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return kestrin_bench::run_with_ratios(argc, argv, {},
                                        {{"BM_KeyPressIntoFocusedInput", 0.5e-3}, {"BM_PointerMoveAcrossLargeDocument", 50e-6}});
}
