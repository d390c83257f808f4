#pragma once

// The table of the js-framework-benchmark as a zembra component: keyed rows of an id, a label that
// selects the row and a remove link, with the benchmark's label generator. Shared by the benchmark
// of the framework's diff and the one through the document bridge.

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "zembra/memo.h"
#include "zembra/zembra.h"

namespace js_table {

using namespace zembra;

struct Row {
  std::uint64_t id = 0;
  std::string label;
};

struct Table {
  Signal<std::vector<Row>> rows{std::vector<Row>{}};
  Signal<std::uint64_t> selected{0};
};

// The benchmark's row: id, a label that selects the row, a remove link, a spacer. The table keys
// it by id.
inline VNode row(const Row& data, bool selected, const Table& table) {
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
  // Each handler keeps a handle to the one signal it writes.
  return VNode(view, {text_node(std::to_string(id)), text_node(data.label)},
               {attribute("class", selected ? "danger" : ""),
                on::click([selected_row = table.selected, id] { selected_row.set(id); }),
                on::click([rows = table.rows, id] {
                  rows.update([id](std::vector<Row>& list) { std::erase_if(list, [id](const Row& r) { return r.id == id; }); });
                })});
}

// What a row's render reads besides its id (its key), and what it is kept with.
struct RowValue {
  std::string label;
  bool selected = false;
  friend bool operator==(const RowValue&, const RowValue&) = default;
};

inline Element table_view(Scope& cx) {
  using namespace zembra::tpl;
  static const Template view{
      "table", {el("table", {attr("class", "table table-hover table-striped test-data")}, {el("tbody", {}, {dyn(0)})})}};
  const auto& table = cx.use_context<Table>();
  // Rows whose label and selection stay are kept: moves and removals render no row again.
  auto& kept = zembra::use_memo_list<RowValue>(cx);
  const std::uint64_t selected = table.selected();
  std::vector<VNode> rows;
  rows.reserve(table.rows().size());
  for (const Row& data : table.rows.read()) {
    const bool is_selected = data.id == selected;
    rows.push_back(kept.item(std::to_string(data.id), RowValue{data.label, is_selected},
                             [&] { return row(data, is_selected, table); }));
  }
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

// The benchmark's operations: each starts from a table of `initial_rows` rows and changes it once.
struct Operation {
  const char* name;
  std::size_t initial_rows;
  void (*change)(Table& table, Labels& labels);
  double target_ms;  // the target through the document bridge into a real document
};

inline const std::array<Operation, 6>& operations() {
  static const std::array<Operation, 6> all{{
      {"create_1000", 0, [](Table& t, Labels& l) { t.rows.set(l.make(1000)); }, 5.0},
      {"replace_all_1000", 1000, [](Table& t, Labels& l) { t.rows.set(l.make(1000)); }, 5.0},
      {"update_every_10th", 1000,
       [](Table& t, Labels&) {
         t.rows.update([](std::vector<Row>& rows) {
           for (std::size_t i = 0; i < rows.size(); i += 10) rows[i].label += " !!!";
         });
       },
       1.0},
      {"swap_two_rows", 1000, [](Table& t, Labels&) { t.rows.update([](std::vector<Row>& rows) { std::swap(rows[1], rows[998]); }); },
       0.5},
      {"remove_one_row", 1000,
       [](Table& t, Labels&) { t.rows.update([](std::vector<Row>& rows) { rows.erase(rows.begin() + 500); }); }, 0.5},
      {"create_10000", 0, [](Table& t, Labels& l) { t.rows.set(l.make(10000)); }, 60.0},
  }};
  return all;
}

}  // namespace js_table
