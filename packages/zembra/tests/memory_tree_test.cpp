// Applying the mutation stream to a small in-memory document gives, after every render, the document
// the virtual tree describes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "memory_dom.h"
#include "zembra/memo.h"
#include "zembra/zembra.h"

namespace {

using namespace zembra;

// The root context of the board tests. The signals change between renders, while keyed and memo
// are plain fields that cause no render and are therefore set before the tree gets the board.
struct Board {
  Signal<std::vector<int>> rows{std::vector<int>{}};
  Signal<int> selected{-1};
  Signal<bool> banner{false};
  Signal<int> generation{0};
  bool keyed = true;
  bool memo = false;  // rows kept by key while their id and selection stay
};

// Every row carries one of these: a component of its own that follows the board's generation.
Element badge(Scope& cx) {
  using namespace zembra::tpl;
  // The badge reads generation itself, so a new generation reaches it even where the row around it
  // is kept.
  static const Template view{"badge", {el("small", {}, {text("gen "), dyn(0)})}};
  return VNode(view, {text_node(std::to_string(cx.use_context<Board>().generation()))});
}

// A row has two roots: the item and a dynamic text root after it.
VNode row(int id, bool selected, bool keyed) {
  using namespace zembra::tpl;
  // With two roots, moving or removing a row has to handle both the item and the text after it.
  static const Template view{"row",
                             {el("li", {dyn_attr(0), dyn_attr(1), dyn_attr(2)}, {el("span", {}, {dyn(0)}), dyn(1)}),
                              dyn(2)}};
  // The angle brackets and the ampersand are there to exercise the escaping in both renderers.
  VNode node(view, {text_node("row <" + std::to_string(id) + ">"), component(badge), text_node("&" + std::to_string(id))},
             {attribute("class", selected ? std::optional<std::string>("selected") : std::nullopt),
              style("order", id), on::raw("click", [](const events::PlatformEvent&) {})});
  return keyed ? std::move(node).with_key(std::to_string(id)) : std::move(node);
}

Element board(Scope& cx) {
  using namespace zembra::tpl;
  static const Template view{"board",
                             {el("header", {attr("style", "color: red;")}, {dyn(0)}),
                              el("ul", {attr("class", "rows")}, {dyn(1)})}};
  // Two roots again, one of them a void element, so toggling the banner swaps a placeholder for
  // several nodes and back.
  static const Template banner{"banner", {el("p", {}, {text("Banner")}), el("hr")}};
  const auto& state = cx.use_context<Board>();
  std::vector<VNode> rows;
  if (state.memo) {
    auto& kept = zembra::use_memo_list<std::pair<int, bool>>(cx);
    for (int id : state.rows()) {
      const bool selected = id == state.selected();
      // The id is the key and the pair decides whether the row is kept: selecting another row
      // changes the pair of only the old and the new one. The row gets no key of its own here,
      // hence the false.
      rows.push_back(kept.item(std::to_string(id), {id, selected}, [&] { return row(id, selected, false); }));
    }
  } else {
    for (int id : state.rows()) rows.push_back(row(id, id == state.selected(), state.keyed));
  }
  // The placeholder keeps the slot occupied while there is no banner, so there is a node to
  // replace later.
  return VNode(view, {state.banner() ? DynamicNode(VNode(banner)) : placeholder(), std::move(rows)});
}

// One change of the board, chosen by the generator.
void change(Board& board, std::mt19937& random, int& next_id) {
  // Works on a copy that is written back once at the end, so a step that inserts several rows is a
  // single write.
  std::vector<int> rows = board.rows.peek();
  // Gives 0 to n - 1, so n must be at least 1. Callers check for an empty list first or pass
  // size() + 1, which also allows the position after the last row.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  switch (pick(10)) {
    case 0:  // insert a few new rows somewhere
      for (std::size_t k = pick(3) + 1; k > 0; --k) rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(pick(rows.size() + 1)), next_id++);
      break;
    case 1:  // remove some
      for (std::size_t k = pick(3) + 1; k > 0 && !rows.empty(); --k) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(pick(rows.size())));
      break;
    case 2:  // move one
      if (rows.size() > 1) {
        const int moved = rows[pick(rows.size())];
        // Removes every copy of the id, so moving a repeated row also merges it: 4, 5, 4 becomes
        // 5, and a single 4 is put back.
        std::erase(rows, moved);
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(pick(rows.size() + 1)), moved);
      }
      break;
    case 3:
      std::shuffle(rows.begin(), rows.end(), random);
      break;
    case 4:
      std::reverse(rows.begin(), rows.end());
      break;
    case 5:  // replace all, or empty the list
      rows.clear();
      // The first factor is 0 or 1, so about half the time the list stays empty; otherwise it gets
      // one to six new rows.
      for (std::size_t k = pick(2) * (pick(6) + 1); k > 0; --k) rows.push_back(next_id++);
      break;
    case 9:  // repeat a row: its key is no longer unique
      if (!rows.empty()) rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(pick(rows.size() + 1)), rows[pick(rows.size())]);
      break;
    case 6:
      // Row ids start at 1, so -1 selects nothing. The selected id may also stay behind after its
      // row is removed.
      board.selected.set(rows.empty() ? -1 : rows[pick(rows.size())]);
      // Returns early because rows did not change and must not be written.
      return;
    case 7:
      board.banner.set(!board.banner.peek());
      return;
    // Reached for 8 only, the one value of pick(10) without a case.
    default:
      board.generation.set(board.generation.peek() + 1);
      return;
  }
  board.rows.set(rows);
}

enum class Lists { Keyed, Unkeyed, Memo };

class MemoryTree : public testing::TestWithParam<Lists> {};

TEST_P(MemoryTree, TheDocumentFollowsTheTreeAfterEveryRender) {
  Board initial;
  initial.keyed = GetParam() != Lists::Unkeyed;
  initial.memo = GetParam() == Lists::Memo;
  VirtualTree tree(board);
  tree.provide_root_context(initial);
  // A reference to the board held by the tree, so that changes made here are the ones the
  // components see.
  Board& state = tree.root_scope().use_context<Board>();
  zembra_test::MemoryDom dom;
  tree.rebuild(dom);
  ASSERT_EQ(dom.html(), render_to_html(tree));

  // A fixed seed repeats the same changes on every run with the same standard library, so a
  // failing step can be reproduced.
  std::mt19937 random(20);
  int next_id = 1;
  for (int step = 0; step < 400; ++step) {
    change(state, random, next_id);
    // Some steps leave nothing to render, for example a new generation while there are no rows and
    // so no badge to read it. The document must match in that case too.
    if (tree.wait_for_work().poll({})) tree.render_immediate(dom);
    const std::string expected = render_to_html(tree);
    ASSERT_EQ(dom.html(), expected) << "step " << step;
    // Whatever a render pushes it must also take off; a leftover node would be picked up by a
    // later mutation.
    ASSERT_EQ(dom.stack_size(), 0U) << "step " << step;
    // One click listener per row: those of removed rows were withdrawn.
    ASSERT_EQ(dom.listeners("click"), static_cast<int>(state.rows.peek().size())) << "step " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, MemoryTree, testing::Values(Lists::Keyed, Lists::Unkeyed, Lists::Memo),
                         [](const testing::TestParamInfo<Lists>& info) {
                           switch (info.param) {
                             case Lists::Keyed: return "Keyed";
                             case Lists::Unkeyed: return "Unkeyed";
                             case Lists::Memo: return "Memo";
                           }
                           // Reached only for a value outside the enumeration; the cases above
                           // return the suffix of the test name.
                           return "";
                         });

TEST(MemoryTree, RenderedHtmlIsCanonical) {
  Board initial;
  // Replaces the signals before the board is handed to the tree, so the first render already has
  // row 7, selected.
  initial.rows = Signal<std::vector<int>>(std::vector<int>{7});
  initial.selected = Signal<int>(7);
  VirtualTree tree(board);
  tree.provide_root_context(initial);
  zembra_test::MemoryDom dom;
  tree.rebuild(dom);
  // The random test only compares the two renderers with each other; this literal fixes the form
  // itself, with escaped text, sorted attributes and the placeholder for the missing banner.
  EXPECT_EQ(render_to_html(tree),
            "<header style=\"color: red;\"><!--placeholder--></header>"
            "<ul class=\"rows\"><li class=\"selected\" style=\"order: 7;\"><span>row &lt;7&gt;</span>"
            "<small>gen 0</small></li>&amp;7</ul>");
  EXPECT_EQ(dom.html(), render_to_html(tree));
}

}  // namespace
