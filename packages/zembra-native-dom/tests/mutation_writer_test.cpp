// The mutation writer carries the framework's mutations out on a real document: first driven
// mutation by mutation, then by whole trees whose document must equal what the tree says after
// every render.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "document_html.h"
#include "zembra/zembra.h"
#include "zembra_native_dom/mutation_writer.h"
#include "zembra_native_dom/qual_name.h"
#include "zembra_native_dom/zembra_document.h"

namespace {

using brastel_dom::document::BaseDocument;
using zembra_native_dom::DocumentCell;
using brastel_traits::NodeId;
using brastel_traits::events::DomEventKind;
using zembra::AttributeValue;
using zembra::ElementId;
using zembra_native_dom::mutation_writer::MutationWriter;
using zembra_native_dom::mutation_writer::ZembraState;
using zembra_native_dom::zembra_document::ZembraDocument;
using zembra_native_dom_test::children_html;

// A document with a `main` element that element id 0 stands for, written to mutation by mutation.
class Writer : public testing::Test {
 protected:
  // Node 0 is the parent here, so `main` hangs directly under it. `state` was already built for
  // node 0 by its default initializer, before this body gave `main` its id; SetUp therefore builds
  // it again.
  Writer() : document(std::make_unique<BaseDocument>(brastel_dom::document::DocumentConfig{})) {
    auto mutator = document->mutate();
    main = mutator.create_element(zembra_native_dom::qual_name("main", std::nullopt), {});
    mutator.append_children(NodeId{0}, std::span(&main, 1));
  }

  // Each call makes a new writer over the same document and state. The node stack and the id
  // mapping live in `state`, so a later call can name elements that an earlier one created.
  template <class F>
  void write(F&& mutations) {
    MutationWriter writer(*document, state);
    mutations(writer);
  }
  // One element `<div>` of the template below, mounted as element id `id`.
  void mount_div(ElementId id) {
    // Loading pushes the clone of root 0 on the stack and maps `id` to it; appending takes that
    // one node off again and puts it last under `main`. The stack is then back to `main` alone.
    write([&](MutationWriter& w) {
      w.load_template(div, 0, id);
      w.append_children(zembra::root_element_id, 1);
    });
  }
  // The id must be mapped and stand for an element: both the optional and the element data are
  // dereferenced unchecked.
  [[nodiscard]] const brastel_dom::node::ElementData& element(ElementId id) const {
    return *document->node(*state.node_of(id)).element_data();
  }
  // Copies the value out, and keeps an absent attribute (none) apart from one that is present but
  // empty ("").
  [[nodiscard]] std::optional<std::string> attr(ElementId id, std::string_view name) const {
    const auto value = element(id).attr(kestrin_common::Atom(name));
    return value ? std::optional<std::string>(*value) : std::nullopt;
  }
  [[nodiscard]] std::string html() const { return children_html(*document, main); }

  static inline const zembra::Template div{"div", {zembra::tpl::el("div", {zembra::tpl::attr("class", "box")})}};
  std::unique_ptr<BaseDocument> document;
  NodeId main{};
  ZembraState state = ZembraState::create(NodeId{0});
  // Runs after the constructor, when `main` has its real id, so that element id 0 maps to `main`
  // and not to node 0.
  void SetUp() override { state = ZembraState::create(main); }
};

TEST_F(Writer, AttributeValuesOfEveryKindFollowTheAttributeRules) {
  struct Case {
    const char* name;
    std::optional<std::string> ns;
    AttributeValue value;
    std::optional<std::string> expected;  // the attribute afterwards; none when absent
  };
  // The kind matters less than the value for `disabled`: false, 0, 0.0 and "false" all remove it,
  // while "" and "no" stay. The last case needs the template's class="box", since a none value
  // must take away an attribute that was there.
  const std::vector<Case> cases{
      // A boolean attribute with a false value is removed, whatever the value's kind.
      {"disabled", std::nullopt, false, std::nullopt},
      {"disabled", std::nullopt, 0, std::nullopt},
      {"disabled", std::nullopt, 0.0, std::nullopt},
      {"disabled", std::nullopt, "false", std::nullopt},
      {"disabled", std::nullopt, "", ""},
      {"disabled", std::nullopt, "no", "no"},
      {"disabled", std::nullopt, true, "true"},
      // Only attributes without a namespace know the falsy rule.
      {"checked", std::string("urn:other"), "false", "false"},
      // Other attributes keep a false value as text.
      {"title", std::nullopt, false, "false"},
      {"tabindex", std::nullopt, 0, "0"},
      {"width", std::nullopt, 2.0, "2"},
      {"width", std::nullopt, 0.5, "0.5"},
      {"data-n", std::nullopt, -12, "-12"},
      // Listeners and any-values write nothing; none removes.
      {"title", std::nullopt, zembra::Listener([](const zembra::events::PlatformEvent&) {}), std::nullopt},
      {"class", std::nullopt, std::nullopt, std::nullopt},
  };
  // Every case gets a fresh div under id 1 and removes it at the end, so no attribute written by
  // one case can satisfy the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " = " << (c.expected ? *c.expected : "(absent)"));
    mount_div(ElementId{1});
    write([&](MutationWriter& w) {
      w.set_attribute(c.name, c.ns ? std::optional<std::string_view>(*c.ns) : std::nullopt, c.value, ElementId{1});
    });
    EXPECT_EQ(attr(ElementId{1}, c.name), c.expected);
    write([](MutationWriter& w) { w.remove_node(ElementId{1}); });
  }
}

// Width is only set, while height is set and then removed by a none value; the style text must
// keep the first and show no trace of the second.
TEST_F(Writer, StylePropertiesAndInnerHtmlAreNotWrittenAsAttributes) {
  mount_div(ElementId{1});
  write([](MutationWriter& w) {
    w.set_attribute("width", "style", "40px", ElementId{1});
    w.set_attribute("height", "style", "10px", ElementId{1});
    w.set_attribute("height", "style", std::nullopt, ElementId{1});
  });
  EXPECT_EQ(html(), "<div class=\"box\" style=\"width: 40px;\"></div>");

  // Only the absence of an attribute with this name is checked here, not the resulting children.
  write([](MutationWriter& w) { w.set_attribute("dangerous_inner_html", std::nullopt, "<b>bold</b>", ElementId{1}); });
  EXPECT_FALSE(attr(ElementId{1}, "dangerous_inner_html"));
}

// Two click listeners on two elements give a count of 2, and removing one leaves 1. The "mounted"
// listener goes to a queue of element ids instead, which must hold id 2 once.
TEST_F(Writer, ListenersMarkTheirElementAndAreCountedByKind) {
  mount_div(ElementId{1});
  mount_div(ElementId{2});
  write([](MutationWriter& w) {
    w.create_event_listener("click", ElementId{1});
    w.create_event_listener("click", ElementId{2});
    w.create_event_listener("change", ElementId{2});   // no document event kind: never reaches the tree
    w.create_event_listener("mounted", ElementId{2});  // queued for after the render, nothing written
  });
  EXPECT_EQ(state.listener_count(DomEventKind::Click), 2U);
  EXPECT_EQ(attr(ElementId{2}, "data-zembra-id"), "2");
  EXPECT_EQ(attr(ElementId{2}, "click"), std::string(zembra_native_dom::mutation_writer::listener_marker));
  EXPECT_FALSE(attr(ElementId{2}, "mounted"));
  EXPECT_EQ(std::vector<ElementId>(state.queued_mounted().begin(), state.queued_mounted().end()),
            std::vector<ElementId>{ElementId{2}});

  write([](MutationWriter& w) { w.remove_event_listener("click", ElementId{1}); });
  EXPECT_EQ(state.listener_count(DomEventKind::Click), 1U);
  // The marks stay; the count is what the event bridge goes by.
  EXPECT_EQ(attr(ElementId{1}, "data-zembra-id"), "1");
}

TEST_F(Writer, ATemplateIsBuiltOnceAndClonedForEveryLoad) {
  mount_div(ElementId{1});
  // This count already includes whatever the first load built besides its clone. The div has no
  // children, so a second load may add exactly one node.
  const std::size_t nodes_after_first = document->nodes->len();
  mount_div(ElementId{2});
  // One clone more; the prototype was not built again.
  EXPECT_EQ(document->nodes->len(), nodes_after_first + 1);
  EXPECT_NE(*state.node_of(ElementId{1}), *state.node_of(ElementId{2}));
  EXPECT_EQ(html(), "<div class=\"box\"></div><div class=\"box\"></div>");
}

// The `p` of the first write is popped without being placed, yet id 5 still maps to it. Giving id
// 5 to another node must then free that `p`, because nothing else would lead to it.
TEST_F(Writer, AssigningAnIdWhoseOldNodeWasLeftDetachedDropsTheOldNode) {
  static const zembra::Template pair{"pair", {zembra::tpl::el("p", {}, {zembra::tpl::el("b"), zembra::tpl::el("i")})}};
  NodeId orphan{};
  write([&](MutationWriter& w) {
    w.load_template(pair, 0, ElementId{5});  // pushed, never attached
    orphan = *state.node_of(ElementId{5});
    (void)state.take(1);
  });
  write([&](MutationWriter& w) {
    w.load_template(pair, 0, ElementId{1});
    // The path is followed from the node on top of the stack: {1} is the second child of the `p`,
    // its `i`. This has to happen before append_children takes the `p` off the stack.
    w.assign_node_id(std::vector<std::uint8_t>{1}, ElementId{5});
    w.append_children(zembra::root_element_id, 1);
  });
  EXPECT_EQ(document->get_node(orphan), nullptr);
  EXPECT_EQ(*state.node_of(ElementId{5}), document->node(*state.node_of(ElementId{1})).children[1]);
}

// Mapping id 9 first makes the table 10 entries long, ids 0 to 9, with 1 to 8 empty. Id 3 is then
// given to a text inside the div, so removing id 9 must clear both entries and leave the root's
// alone.
TEST_F(Writer, TheMappingGrowsWithEmptyEntriesAndRemovalEmptiesTheSubtreesEntries) {
  mount_div(ElementId{9});
  EXPECT_EQ(state.mapping_size(), 10U);
  for (std::uint32_t id = 1; id < 9; ++id) EXPECT_FALSE(state.node_of(ElementId{id}));
  write([](MutationWriter& w) {
    w.create_text_node("inside", ElementId{3});
    w.append_children(ElementId{9}, 1);
  });
  write([](MutationWriter& w) { w.remove_node(ElementId{9}); });
  EXPECT_FALSE(state.node_of(ElementId{9}));
  EXPECT_FALSE(state.node_of(ElementId{3}));
  EXPECT_EQ(state.node_of(zembra::root_element_id), main);
}

TEST_F(Writer, BrokenInvariantsStopTheProgram) {
  // The threadsafe style starts the test program anew for each death check, so the child does not
  // depend on threads that were running at a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(write([](MutationWriter& w) { w.set_node_text("x", ElementId{4}); }), "has no document node");
  // At rest the stack holds just `main`, so asking for two nodes is one too many.
  EXPECT_DEATH(write([](MutationWriter& w) { w.append_children(zembra::root_element_id, 2); }),
               "takes 2 nodes from a stack of 1");
  // The template has a single root, index 0; index 1 is the first one out of range.
  EXPECT_DEATH(write([](MutationWriter& w) { w.load_template(div, 1, ElementId{1}); }), "has no root 1");
}

// --- Whole trees through the real writer into the real document ---

ZembraDocument make_document(zembra::Component root) {
  // Nothing is rendered yet, which leaves the caller time to provide the root context before
  // initial_build.
  return ZembraDocument(zembra::VirtualTree(root), brastel_dom::document::DocumentConfig{});
}

// Covers only what lies below `main`, which is the part that render_to_html produces from the
// tree.
std::string document_html(const ZembraDocument& doc) {
  return children_html(*doc.inner(), doc.main_node());
}

// Every element id the tree may still name has a live node, and only `main` is left on the stack.
void expect_consistent(const ZembraDocument& doc) {
  // The fatal checks below leave only this function, so a caller that must stop has to wrap the
  // call. Empty mapping entries are skipped; a filled one whose node is gone means that a removal
  // forgot to clear it.
  const auto guard = doc.inner();
  ASSERT_EQ(doc.state().stack().size(), 1U);
  EXPECT_EQ(doc.state().stack()[0], doc.main_node());
  for (std::uint32_t id = 0; id < doc.state().mapping_size(); ++id) {
    if (const auto node = doc.state().node_of(ElementId{id})) {
      EXPECT_NE(guard->get_node(*node), nullptr) << id;
    }
  }
}

// A board of rows: each row has two roots (the item and a text after it), attributes of several
// kinds, a style property, a listener and a child component.
struct Board {
  // Row ids are handed out from 1 upwards and not reused, so they can serve as keys.
  zembra::Signal<std::vector<int>> rows{std::vector<int>{}};
  // With -1 no row is selected. The id may also name a row that has since been erased, which has
  // the same effect.
  zembra::Signal<int> selected{-1};
  zembra::Signal<bool> banner{false};
  zembra::Signal<int> generation{0};
  // Not a signal: it is set before the first render and stays as it is for the whole run.
  bool keyed = true;
};

zembra::Element badge(zembra::Scope& cx) {
  using namespace zembra::tpl;
  // The generation is read here and not in `board`, so a new value concerns the nested components
  // alone, without a change to the rows around them.
  static const zembra::Template view{"badge", {el("small", {}, {text("gen "), dyn(0)})}};
  return zembra::VNode(view, {zembra::text_node(std::to_string(cx.use_context<Board>().generation()))});
}

zembra::VNode row(int id, bool selected, bool keyed) {
  using namespace zembra::tpl;
  static const zembra::Template view{
      "row", {el("li", {dyn_attr(0), dyn_attr(1), dyn_attr(2), dyn_attr(3)}, {el("span", {}, {dyn(0)}), dyn(1)}), dyn(2)}};
  // The order of the lists is the slot numbering: nodes 0 to 2 are the span's text, the badge and
  // the second root, attributes 0 to 3 are class, width, tabindex and click. The texts contain <,
  // > and &, so both HTML outputs must escape alike.
  zembra::VNode node(view,
                     {zembra::text_node("row <" + std::to_string(id) + ">"), zembra::component(badge),
                      zembra::text_node("&" + std::to_string(id))},
                     {zembra::attribute("class", selected ? std::optional<std::string>("selected") : std::nullopt),
                      zembra::style("width", std::to_string(id) + "px"), zembra::attribute("tabindex", id),
                      zembra::on::raw("click", [](const zembra::events::PlatformEvent&) {})});
  // The key is the row's id, which moves with the row when the list is shuffled or reversed.
  return keyed ? std::move(node).with_key(std::to_string(id)) : std::move(node);
}

zembra::Element board(zembra::Scope& cx) {
  using namespace zembra::tpl;
  static const zembra::Template view{"board", {el("header", {attr("title", "t")}, {dyn(0)}), el("ul", {}, {dyn(1)})}};
  static const zembra::Template banner{"banner", {el("p", {}, {text("Banner")}), el("hr")}};
  const auto& state = cx.use_context<Board>();
  std::vector<zembra::VNode> rows;
  for (int id : state.rows()) rows.push_back(row(id, id == state.selected(), state.keyed));
  // Switching the banner replaces one placeholder node with two roots, `p` and `hr`, or the other
  // way round.
  return zembra::VNode(view, {state.banner() ? zembra::DynamicNode(zembra::VNode(banner)) : zembra::placeholder(),
                              std::move(rows)});
}

// Applies one random change. The row cases edit a copy and publish it once at the end; the others
// set their own signal and return, leaving `rows` untouched.
void change(Board& board, std::mt19937& random, int& next_id) {
  std::vector<int> rows = board.rows.peek();
  // `n` must be at least 1, since n - 1 would wrap around at 0. Callers with a possibly empty list
  // check it first.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  auto at = [&](std::size_t n) { return rows.begin() + static_cast<std::ptrdiff_t>(pick(n)); };
  // Draws 0 to 8, so the default takes both 7 and 8 and a new generation comes up twice as often
  // as any other change.
  switch (pick(9)) {
    case 0:
      // Inserts one to three rows. The extra position, size + 1, lets a row land at the end and
      // makes the first insert into an empty list possible.
      for (std::size_t k = pick(3) + 1; k > 0; --k) rows.insert(at(rows.size() + 1), next_id++);
      break;
    case 1:
      // Removes one to three rows but stops when none are left, because no position can be drawn
      // from an empty list.
      for (std::size_t k = pick(3) + 1; k > 0 && !rows.empty(); --k) rows.erase(at(rows.size()));
      break;
    case 2:
      std::shuffle(rows.begin(), rows.end(), random);
      break;
    case 3:
      std::reverse(rows.begin(), rows.end());
      break;
    case 4:
      rows.clear();
      // Half of the time the first factor is 0 and the list stays empty; otherwise one to six rows
      // follow, for example 1 * (3 + 1) = 4. Their ids are all new, so no old row survives.
      for (std::size_t k = pick(2) * (pick(6) + 1); k > 0; --k) rows.push_back(next_id++);
      break;
    case 5:
      board.selected.set(rows.empty() ? -1 : rows[pick(rows.size())]);
      return;
    case 6:
      board.banner.set(!board.banner.peek());
      return;
    default:
      board.generation.set(board.generation.peek() + 1);
      return;
  }
  board.rows.set(rows);
}

class RealDocument : public testing::TestWithParam<bool> {};

TEST_P(RealDocument, TheDocumentFollowsTheTreeAfterEveryRender) {
  ZembraDocument doc = make_document(board);
  Board initial;
  initial.keyed = GetParam();
  // `board` looks the context up while rendering, so it has to be there before initial_build.
  doc.tree().provide_root_context(initial);
  // Changes go through the instance held by the root scope, the one the components read.
  Board& state = doc.tree().root_scope().use_context<Board>();
  doc.initial_build();
  ASSERT_EQ(document_html(doc), zembra::render_to_html(doc.tree()));

  // The fixed seed repeats the same changes on every run, so a reported step number can be reached
  // again.
  std::mt19937 random(20);
  int next_id = 1;
  for (int step = 0; step < 300; ++step) {
    // A step can leave nothing to render, such as a new generation while there are no rows and so
    // no badges. The result of poll is therefore not checked.
    change(state, random, next_id);
    (void)doc.poll(nullptr);
    ASSERT_EQ(document_html(doc), zembra::render_to_html(doc.tree())) << "step " << step;
    ASSERT_NO_FATAL_FAILURE(expect_consistent(doc)) << "step " << step;
    // Each row carries one click listener, so a count above the number of rows means a removed row
    // left its listener behind.
    ASSERT_EQ(doc.state().listener_count(DomEventKind::Click), state.rows.peek().size()) << "step " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(KeyedAndUnkeyed, RealDocument, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Keyed" : "Unkeyed"; });

// Scripted changes of the kinds the recorded streams show: a conditional slot, a nested component,
// a dynamic root replaced with several nodes, a listener coming and going inside a removed subtree.
struct Script {
  // Selects what fills the frame: 1 the button with its tail, 2 the header and footer with the
  // child component, any other value a placeholder.
  zembra::Signal<int> mode{0};
  zembra::Signal<bool> clickable{false};
  zembra::Signal<int> child{0};
};

zembra::Element script_child(zembra::Scope& cx) {
  using namespace zembra::tpl;
  static const zembra::Template view{"child", {el("em", {}, {dyn(0)})}};
  return zembra::VNode(view, {zembra::text_node("child " + std::to_string(cx.use_context<Script>().child()))});
}

zembra::Element script(zembra::Scope& cx) {
  using namespace zembra::tpl;
  // The frame's only root is a dynamic slot, so a change of mode replaces that root while the
  // frame template itself stays.
  static const zembra::Template frame{"frame", {dyn(0)}};
  static const zembra::Template launcher{"launcher", {el("button", {dyn_attr(0)}, {text("</>")}), dyn(0)}};
  static const zembra::Template pair{"pair", {el("header", {}, {dyn(0)}), el("footer")}};
  const auto& state = cx.use_context<Script>();
  switch (state.mode()) {
    case 1: {
      // Both branches fill the same attribute slot under the name "onclick". Going from the
      // callback to none must remove the listener and write no attribute.
      zembra::Attribute onclick = state.clickable()
                                      ? zembra::on::raw("click", [](const zembra::events::PlatformEvent&) {})
                                      : zembra::attribute("onclick", std::nullopt);
      return zembra::VNode(frame, {zembra::VNode(launcher, {zembra::text_node("tail")}, {std::move(onclick)})});
    }
    case 2:
      return zembra::VNode(frame, {zembra::VNode(pair, {zembra::component(script_child)})});
    default:
      return zembra::VNode(frame, {zembra::placeholder()});
  }
}

TEST(RealDocumentScript, PlaceholdersComponentsAndListenersFollowTheTree) {
  ZembraDocument doc = make_document(script);
  doc.tree().provide_root_context(Script{});
  Script& state = doc.tree().root_scope().use_context<Script>();
  doc.initial_build();
  EXPECT_EQ(document_html(doc), "<!--placeholder-->");

  struct Step {
    std::function<void()> change;
    std::string expected;
    std::uint32_t clicks;
  };
  // The steps build on each other. The child set to 5 in the second step is still 5 when the last
  // one brings the component back, and `clickable` stays true in mode 0, although the count drops
  // to 0 with the button.
  const std::vector<Step> steps{
      {[&] { state.mode.set(2); }, "<header><em>child 0</em></header><footer></footer>", 0},
      {[&] { state.child.set(5); }, "<header><em>child 5</em></header><footer></footer>", 0},
      {[&] { state.mode.set(1); }, "<button>&lt;/&gt;</button>tail", 0},
      {[&] { state.clickable.set(true); }, "<button>&lt;/&gt;</button>tail", 1},
      {[&] { state.clickable.set(false); }, "<button>&lt;/&gt;</button>tail", 0},
      {[&] { state.clickable.set(true); }, "<button>&lt;/&gt;</button>tail", 1},
      // The button goes with its listener.
      {[&] { state.mode.set(0); }, "<!--placeholder-->", 0},
      {[&] { state.mode.set(2); }, "<header><em>child 5</em></header><footer></footer>", 0},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    steps[i].change();
    // Unlike the random run, every step here changes something on display, so poll must report
    // work each time.
    EXPECT_TRUE(doc.poll(nullptr)) << "step " << i;
    EXPECT_EQ(document_html(doc), steps[i].expected) << "step " << i;
    // The literal text above catches a mistake that the document and render_to_html might share;
    // this comparison ties the two together.
    EXPECT_EQ(document_html(doc), zembra::render_to_html(doc.tree())) << "step " << i;
    EXPECT_EQ(doc.state().listener_count(DomEventKind::Click), steps[i].clicks) << "step " << i;
    expect_consistent(doc);
  }
}

}  // namespace
