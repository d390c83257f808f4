// The mutations a tree emits, as recorded streams: what a document bridge receives for each kind of
// change.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "harness.h"
#include "zembra/memo.h"
#include "zembra/zembra.h"

namespace {

using namespace zembra;
using zembra_test::Harness;
using zembra_test::Lines;

// A card: static and dynamic attributes on the root and a nested element, a listener, a dynamic
// text inside static text and a dynamic text as the last child.
struct Card {
  Signal<std::string> name{std::string("Ada")};
  Signal<int> clicks{0};
  Signal<bool> busy{false};
};

Element card(Scope& cx) {
  using namespace zembra::tpl;
  static const Template view{"card",
                             {el("div",
                                 {attr("class", "card"), dyn_attr(0)},
                                 {el("h1", {}, {text("Hello, "), dyn(0)}),
                                  el("button", {dyn_attr(1), dyn_attr(2)}, {text("Click")}),
                                  dyn(1)})}};
  auto& state = cx.use_context<Card>();
  return VNode(view, {text_node(state.name()), text_node(std::to_string(state.clicks()))},
               {attribute("title", "greeting"), attribute("disabled", state.busy()),
                on::raw("click", [](const events::PlatformEvent&) {})});
}

TEST(MutationStream, FirstBuildLoadsRootsAssignsIdsBeforeAttributesAndFillsSlotsLastFirst) {
  Harness h(card, Card{});
  EXPECT_EQ(h.build(), (Lines{
                           "load_template card 0 #1",
                           "set_attribute title=\"greeting\" #1",
                           "assign_node_id [1] #2",
                           "set_attribute disabled=false #2",
                           "create_event_listener click #2",
                           "create_text_node \"0\" #3",
                           "replace_placeholder_with_nodes [2] 1",
                           "create_text_node \"Ada\" #4",
                           "replace_placeholder_with_nodes [0,1] 1",
                           "append_children #0 1",
                       }));
}

TEST(MutationStream, ChangedTextsAndAttributesAreWrittenAndNothingElse) {
  Harness h(card, Card{});
  (void)h.build();
  EXPECT_FALSE(h.tree.wait_for_work().poll({}));

  h.state().name.set("Grace");
  EXPECT_EQ(h.update(), (Lines{"set_node_text \"Grace\" #4"}));

  h.state().busy.set(true);
  h.state().clicks.set(3);
  EXPECT_EQ(h.update(), (Lines{"set_attribute disabled=true #2", "set_node_text \"3\" #3"}));

  // A write of the same value renders again, but nothing differs.
  h.state().clicks.set(3);
  EXPECT_EQ(h.update(), Lines{});
}

// A slot that holds a badge or nothing.
struct Panel {
  Signal<bool> badge{false};
};

Element panel(Scope& cx) {
  using namespace zembra::tpl;
  static const Template view{"panel", {el("section", {}, {dyn(0)})}};
  static const Template badge{"badge", {el("span", {attr("class", "badge")}, {text("new")})}};
  std::optional<VNode> shown;
  if (cx.use_context<Panel>().badge()) shown = VNode(badge);
  return VNode(view, {std::move(shown)});
}

TEST(MutationStream, AnEmptySlotIsAPlaceholderAndFillingOrEmptyingItReplacesOneNode) {
  Harness h(panel, Panel{});
  EXPECT_EQ(h.build(), (Lines{
                           "load_template panel 0 #1",
                           "create_placeholder #2",
                           "replace_placeholder_with_nodes [0] 1",
                           "append_children #0 1",
                       }));
  h.state().badge.set(true);
  EXPECT_EQ(h.update(), (Lines{"load_template badge 0 #3", "replace_node_with #2 1"}));
  // The placeholder's freed id 2 is the first one handed out again.
  h.state().badge.set(false);
  EXPECT_EQ(h.update(), (Lines{"create_placeholder #2", "replace_node_with #3 1"}));
  h.state().badge.set(true);
  EXPECT_EQ(h.update(), (Lines{"load_template badge 0 #3", "replace_node_with #2 1"}));
}

// A parent with its own counter and a child component with another.
struct Family {
  Signal<int> parent{0};
  Signal<int> child{0};
  int parent_renders = 0;
  int child_renders = 0;
};

Element child(Scope& cx) {
  using namespace zembra::tpl;
  static const Template view{"child", {el("em", {}, {dyn(0)})}};
  auto& state = cx.use_context<Family>();
  ++state.child_renders;
  return VNode(view, {text_node("child " + std::to_string(state.child()))});
}

Element parent(Scope& cx) {
  using namespace zembra::tpl;
  static const Template view{"parent", {el("div", {}, {el("b", {}, {dyn(0)}), dyn(1)})}};
  auto& state = cx.use_context<Family>();
  ++state.parent_renders;
  return VNode(view, {text_node("parent " + std::to_string(state.parent())), component(child)});
}

TEST(MutationStream, ANestedComponentIsCreatedInPlaceAndRendersOnlyForItsOwnState) {
  Harness h(parent, Family{});
  EXPECT_EQ(h.build(), (Lines{
                           "load_template parent 0 #1",
                           "load_template child 0 #2",
                           "create_text_node \"child 0\" #3",
                           "replace_placeholder_with_nodes [0] 1",
                           "replace_placeholder_with_nodes [1] 1",
                           "create_text_node \"parent 0\" #4",
                           "replace_placeholder_with_nodes [0,0] 1",
                           "append_children #0 1",
                       }));
  h.state().child.set(1);
  EXPECT_EQ(h.update(), (Lines{"set_node_text \"child 1\" #3"}));
  h.state().parent.set(1);
  EXPECT_EQ(h.update(), (Lines{"set_node_text \"parent 1\" #4"}));
  EXPECT_EQ(h.state().parent_renders, 2);
  EXPECT_EQ(h.state().child_renders, 2);
}

// A list of items by key (or by position), each with a remove button.
struct Items {
  Signal<std::vector<int>> ids{std::vector<int>{1, 2, 3}};
  bool keyed = true;
};

Element items(Scope& cx) {
  using namespace zembra::tpl;
  static const Template list{"list", {el("ul", {}, {dyn(0)})}};
  static const Template item{"item", {el("li", {}, {dyn(0)})}};
  const auto& state = cx.use_context<Items>();
  std::vector<VNode> rows;
  for (int id : state.ids()) {
    VNode row(item, {text_node(std::to_string(id))});
    rows.push_back(state.keyed ? std::move(row).with_key(std::to_string(id)) : std::move(row));
  }
  return VNode(list, {std::move(rows)});
}

TEST(MutationStream, KeyedListInsertionsRemovalsMovesAndReplacements) {
  Harness h(items, Items{});
  EXPECT_EQ(h.build(), (Lines{
                           "load_template list 0 #1",
                           "load_template item 0 #2",
                           "create_text_node \"1\" #3",
                           "replace_placeholder_with_nodes [0] 1",
                           "load_template item 0 #4",
                           "create_text_node \"2\" #5",
                           "replace_placeholder_with_nodes [0] 1",
                           "load_template item 0 #6",
                           "create_text_node \"3\" #7",
                           "replace_placeholder_with_nodes [0] 1",
                           "replace_placeholder_with_nodes [0] 3",
                           "append_children #0 1",
                       }));

  struct Step {
    std::vector<int> ids;
    Lines expected;
  };
  const std::vector<Step> steps{
      // Appended after the last item.
      {{1, 2, 3, 4},
       {"load_template item 0 #8", "create_text_node \"4\" #9", "replace_placeholder_with_nodes [0] 1",
        "insert_nodes_after #6 1"}},
      // Inserted before the first.
      {{0, 1, 2, 3, 4},
       {"load_template item 0 #10", "create_text_node \"0\" #11", "replace_placeholder_with_nodes [0] 1",
        "insert_nodes_before #2 1"}},
      // Removed from the middle: ids 4 and 5 are free again.
      {{0, 1, 3, 4}, {"remove_node #4"}},
      // Inserted in the middle, from the recycled ids (last freed first).
      {{0, 1, 7, 3, 4},
       {"load_template item 0 #5", "create_text_node \"7\" #4", "replace_placeholder_with_nodes [0] 1",
        "insert_nodes_after #2 1"}},
      // Three reversed: the last of them stays, the two others move in front of it, one at a time.
      {{0, 3, 7, 1, 4}, {"push_root #5", "insert_nodes_before #2 1", "push_root #6", "insert_nodes_before #5 1"}},
      // The last moved to the front.
      {{4, 0, 3, 7, 1}, {"push_root #8", "insert_nodes_before #10 1"}},
      // All replaced by new keys: created before the first old item, then the old ones removed.
      {{8, 9},
       {"load_template item 0 #12", "create_text_node \"8\" #13", "replace_placeholder_with_nodes [0] 1",
        "load_template item 0 #14", "create_text_node \"9\" #15", "replace_placeholder_with_nodes [0] 1",
        "insert_nodes_before #8 2", "remove_node #8", "remove_node #10", "remove_node #6", "remove_node #5",
        "remove_node #2"}},
      // Emptied: a placeholder takes the list's place.
      {{}, {"create_placeholder #3", "replace_node_with #12 1", "remove_node #14"}},
  };
  for (const auto& step : steps) {
    h.state().ids.set(step.ids);
    EXPECT_EQ(h.update(), step.expected) << "after the list became " << testing::PrintToString(step.ids);
  }
}

TEST(MutationStream, UnkeyedListChangesItemsInPlaceAndAddsOrRemovesAtTheEnd) {
  Items state;
  state.keyed = false;
  Harness h(items, state);
  (void)h.build();
  struct Step {
    std::vector<int> ids;
    Lines expected;
  };
  const std::vector<Step> steps{
      {{1, 2, 3, 4},
       {"load_template item 0 #8", "create_text_node \"4\" #9", "replace_placeholder_with_nodes [0] 1",
        "insert_nodes_after #6 1"}},
      // Removing the first item changes every text and drops the last item.
      {{2, 3, 4}, {"set_node_text \"2\" #3", "set_node_text \"3\" #5", "set_node_text \"4\" #7", "remove_node #8"}},
      {{2, 3}, {"remove_node #6"}},
  };
  for (const auto& step : steps) {
    h.state().ids.set(step.ids);
    EXPECT_EQ(h.update(), step.expected) << "after the list became " << testing::PrintToString(step.ids);
  }
}

// A keyed list whose items are kept while their label and selection stay; `makes` counts the items
// made.
struct KeptItems {
  Signal<std::vector<std::pair<int, std::string>>> rows{
      std::vector<std::pair<int, std::string>>{{1, "a"}, {2, "b"}, {3, "c"}}};
  Signal<int> selected{0};
  std::shared_ptr<int> makes = std::make_shared<int>(0);
};

Element kept_items(Scope& cx) {
  using namespace zembra::tpl;
  static const Template list{"list", {el("ul", {}, {dyn(0)})}};
  static const Template item{"item", {el("li", {dyn_attr(0)}, {dyn(0)})}};
  const auto& state = cx.use_context<KeptItems>();
  auto& kept = zembra::use_memo_list<std::pair<std::string, bool>>(cx);
  std::vector<VNode> rows;
  for (const auto& [id, label] : state.rows()) {
    const bool selected = id == state.selected();
    rows.push_back(kept.item(std::to_string(id), {label, selected}, [&] {
      ++*state.makes;
      return VNode(item, {text_node(label)}, {attribute("class", selected ? "on" : "")});
    }));
  }
  return VNode(list, {std::move(rows)});
}

TEST(MutationStream, KeptItemsAreNotMadeAgainAndWriteOnlyWhatChanged) {
  Harness h(kept_items, KeptItems{});
  (void)h.build();
  const KeptItems& state = h.state();
  ASSERT_EQ(*state.makes, 3);
  using Rows = std::vector<std::pair<int, std::string>>;
  Rows forty;
  for (int id = 100; id < 140; ++id) forty.emplace_back(id, "x");
  struct Step {
    const char* what;
    std::optional<Rows> rows;
    std::optional<int> selected;
    std::optional<Lines> expected;
    int makes;  // items made by the step
  };
  const std::vector<Step> steps{
      {"selecting one item", std::nullopt, 2, Lines{"set_attribute class=\"on\" #4"}, 1},
      {"swapping the outer items", Rows{{3, "c"}, {2, "b"}, {1, "a"}}, std::nullopt,
       Lines{"push_root #4", "insert_nodes_before #2 1", "push_root #6", "insert_nodes_before #4 1"}, 0},
      {"a new label", Rows{{3, "c"}, {2, "B"}, {1, "a"}}, std::nullopt, Lines{"set_node_text \"B\" #5"}, 1},
      {"removing one", Rows{{3, "c"}, {1, "a"}}, std::nullopt, Lines{"remove_node #4"}, 0},
      // Still kept after a render without it: not made again, but put into the document anew.
      {"bringing it back", Rows{{3, "c"}, {2, "B"}, {1, "a"}}, std::nullopt,
       Lines{"load_template item 0 #5", "set_attribute class=\"on\" #5", "create_text_node \"B\" #4",
             "replace_placeholder_with_nodes [0] 1", "insert_nodes_after #6 1"},
       0},
      {"forty new items", forty, std::nullopt, std::nullopt, 40},
      {"the three again", Rows{{3, "c"}, {2, "B"}, {1, "a"}}, std::nullopt, std::nullopt, 0},
      // The render before asked for 3 of the 43 kept items: the others are forgotten.
      {"the forty again", forty, std::nullopt, std::nullopt, 40},
  };
  for (const Step& step : steps) {
    const int before = *state.makes;
    if (step.rows) h.state().rows.set(*step.rows);
    if (step.selected) h.state().selected.set(*step.selected);
    const Lines lines = h.update();
    if (step.expected) {
      EXPECT_EQ(lines, *step.expected) << step.what;
    }
    EXPECT_EQ(*state.makes - before, step.makes) << step.what;
  }
  h.state().rows.set(Rows{{3, "c"}, {2, "B"}, {1, "a"}});
  (void)h.update();
  EXPECT_EQ(render_to_html(h.tree), "<ul><li class=\"\">c</li><li class=\"on\">B</li><li class=\"\">a</li></ul>");
}

// A button whose click listener comes and goes, inside a row that can be removed.
struct Toggle {
  Signal<bool> clickable{false};
  Signal<bool> shown{true};
};

Element toggle(Scope& cx) {
  using namespace zembra::tpl;
  static const Template view{"toggle", {el("div", {}, {dyn(0)})}};
  static const Template button{"button", {el("button", {dyn_attr(0), dyn_attr(1)}, {text("Go")})}};
  const auto& state = cx.use_context<Toggle>();
  if (!state.shown()) return VNode(view, {placeholder()});
  Attribute onclick = state.clickable() ? on::raw("click", [](const events::PlatformEvent&) {})
                                        : attribute("onclick", std::nullopt);
  return VNode(view, {VNode(button, {}, {std::move(onclick), on::raw("keydown", [](const events::PlatformEvent&) {})})});
}

TEST(MutationStream, ListenersAreCreatedAndRemovedWithTheirSlotsAndTheirSubtrees) {
  Harness h(toggle, Toggle{});
  EXPECT_EQ(h.build(), (Lines{
                           "load_template toggle 0 #1",
                           "load_template button 0 #2",
                           "create_event_listener keydown #2",
                           "replace_placeholder_with_nodes [0] 1",
                           "append_children #0 1",
                       }));
  h.state().clickable.set(true);
  EXPECT_EQ(h.update(), (Lines{"create_event_listener click #2"}));
  // A new closure for a listener that stays is no mutation.
  h.state().clickable.set(true);
  EXPECT_EQ(h.update(), Lines{});
  h.state().clickable.set(false);
  EXPECT_EQ(h.update(), (Lines{"remove_event_listener click #2"}));
  h.state().clickable.set(true);
  (void)h.update();
  // The removed subtree's listeners are withdrawn before its node goes.
  h.state().shown.set(false);
  EXPECT_EQ(h.update(), (Lines{"create_placeholder #3", "remove_event_listener click #2",
                               "remove_event_listener keydown #2", "replace_node_with #2 1"}));
}

// A component whose root is one dynamic slot, as the developer tools render: a change of what
// fills it replaces the whole content, and several roots are replaced together.
struct Mode {
  Signal<int> mode{0};
};

Element modal(Scope& cx) {
  using namespace zembra::tpl;
  static const Template frame{"frame", {dyn(0)}};
  static const Template launcher{"launcher", {el("button", {}, {text("</>")})}};
  static const Template pair{"pair", {el("header", {}, {}), el("footer", {}, {})}};
  switch (cx.use_context<Mode>().mode()) {
    case 1:
      return VNode(frame, {VNode(launcher)});
    case 2:
      return VNode(frame, {VNode(pair)});
    default:
      return VNode(frame, {placeholder()});
  }
}

TEST(MutationStream, ADynamicRootIsCreatedDirectlyAndReplacedWithAllItsNodes) {
  Harness h(modal, Mode{});
  EXPECT_EQ(h.build(), (Lines{"create_placeholder #1", "append_children #0 1"}));
  h.state().mode.set(2);
  EXPECT_EQ(h.update(), (Lines{"load_template pair 0 #2", "load_template pair 1 #3", "replace_node_with #1 2"}));
  h.state().mode.set(1);
  EXPECT_EQ(h.update(), (Lines{"load_template launcher 0 #1", "replace_node_with #2 1", "remove_node #3"}));
}

// A placeholder component renders nothing.
Element nothing(Scope&) { return VNode::placeholder(); }

TEST(MutationStream, AComponentThatRendersNothingLeavesAPlaceholder) {
  VirtualTree tree(nothing);
  MutationRecorder sink;
  tree.rebuild(sink);
  EXPECT_EQ(sink.take(), (Lines{"create_placeholder #1", "append_children #0 1"}));
  EXPECT_EQ(render_to_html(tree), "<!--placeholder-->");
}

}  // namespace
