/*
 * Exercises a document as a whole: its ids and base URL, its user agent style sheets, node
 * storage, snapshots, viewport and scrolling, then the borrow guards around it and the channel for
 * messages between threads. Most tests build a tree through the mutator from `mutate()` and then
 * read the document's own state, often after the mutator's scope has closed. Process-wide state,
 * such as the id counter and the shared built-in sheet, makes some checks relative to other
 * documents instead of absolute.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "brastel_dom/util/channel.h"
#include "test_support.h"

namespace {

using namespace brastel_dom;
using namespace brastel_dom::testing;
using document::DocumentViewport;

// Document ids come from a process-wide counter, so "the first document has id 1" holds only in a
// process that has made no document yet: that part runs in a fresh run of this program ("threadsafe"
// death tests execute it again), whatever cases ran before in this one.
TEST(BaseDocument, IdsCountUpFromOneAndTheDocumentNodeIsZero) {
  // The style is a process-wide flag, so it is saved here and put back after the check; otherwise
  // later death tests would run in the "threadsafe" style too.
  const std::string death_test_style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child must both exit with code 0 and print the expected ids on stderr, so a failure shows
  // which ids it really got.
  EXPECT_EXIT(
      {
        const BaseDocument first(DocumentConfig{});
        const BaseDocument second(DocumentConfig{});
        std::fprintf(stderr, "ids %zu and %zu\n", first.id(), second.id());
        std::exit(first.id() == 1 && second.id() == 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "ids 1 and 2");
  GTEST_FLAG_SET(death_test_style, death_test_style);

  // Earlier tests may have advanced the counter in this process, so only the lower bound and the
  // step of one are checked here.
  const BaseDocument first(DocumentConfig{});
  const BaseDocument second(DocumentConfig{});
  EXPECT_GE(first.id(), 1u);
  EXPECT_EQ(second.id(), first.id() + 1);
  // Node ids are counted per document, unlike document ids, so the root has id 0 whatever the
  // document's own id is.
  EXPECT_EQ(first.root_node().id, NodeId{0});
  EXPECT_TRUE(first.root_node().is_in_document());
  EXPECT_EQ(first.root_node().kind(), node::NodeKind::Document);
  ASSERT_NE(first.root_node().primary_styles(), nullptr);
  EXPECT_EQ(first.root_node().cressa_element_data.get()->damage, node::damage::all);
  EXPECT_FALSE(first.try_root_element().has_value());
}

TEST(BaseDocument, BaseUrlFallsBackToTheEmptyCssDataUrl) {
  struct Case {
    std::optional<std::string> config;
    std::string expected;
  };
  // "index.html" is relative and has no base to resolve against, so it ends up with the same
  // fallback as no URL at all.
  const std::vector<Case> cases = {
      {std::nullopt, "data:text/css;charset=utf-8;base64,"},
      {"index.html", "data:text/css;charset=utf-8;base64,"},
      {"https://kestrin.test/a/b.html", "https://kestrin.test/a/b.html"},
  };
  for (const auto& c : cases) {
    DocumentConfig config;
    config.base_url = c.config;
    const BaseDocument doc(std::move(config));
    EXPECT_EQ(doc.base_url->href(), c.expected);
  }
  TestDocument doc("https://kestrin.test/app/index.html");
  // Resolving replaces the last path segment, so "index.html" gives way to "img/a.png" while
  // "/app/" stays.
  EXPECT_EQ(doc->resolve_url("img/a.png")->href(), "https://kestrin.test/app/img/a.png");
}

TEST(BaseDocument, UserAgentSheetsAreTheConfiguredOnesOrTheBuiltInSheet) {
  const BaseDocument built_in(DocumentConfig{});
  EXPECT_EQ(built_in.style_set.sheets(brastel_dom::cressa::Origin::UserAgent).size(), 1u);
  EXPECT_EQ(built_in.ua_stylesheets.size(), 1u);

  DocumentConfig none;
  // An empty list differs from an unset one: unset means the built-in sheet, empty means no user
  // agent sheet whatsoever.
  none.ua_stylesheets = std::vector<std::string>{};
  EXPECT_TRUE(BaseDocument(std::move(none)).style_set.sheets(brastel_dom::cressa::Origin::UserAgent).empty());

  DocumentConfig twice;
  twice.ua_stylesheets = std::vector<std::string>{"p { color: red }", "p { color: red }"};
  const BaseDocument doc(std::move(twice));
  // Equal texts share one entry in `ua_stylesheets`, yet the style set holds the sheet once for
  // each time it was configured.
  EXPECT_EQ(doc.ua_stylesheets.size(), 1u);
  EXPECT_EQ(doc.style_set.sheets(brastel_dom::cressa::Origin::UserAgent).size(), 2u);
}

// The built-in sheet is parsed once per process: documents made on several threads, and one that
// installs the text itself, all hold the same parsed sheet.
TEST(BaseDocument, BuiltInSheetIsParsedOnceAndShared) {
  // Returns the address of the first user agent sheet, to compare identity rather than content.
  // The document must have at least one such sheet, because `front()` on an empty list is
  // undefined.
  const auto built_in_of = [](const BaseDocument& doc) {
    return doc.style_set.sheets(brastel_dom::cressa::Origin::UserAgent).front().get();
  };
  std::vector<const void*> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // `i` is captured by value because the loop goes on changing it while the thread runs. Each
    // thread writes only its own slot, so no lock is needed, and the joins below come before any
    // slot is read.
    threads.emplace_back([&, i] { seen[i] = built_in_of(BaseDocument(DocumentConfig{})); });
  }
  for (auto& thread : threads) thread.join();
  const BaseDocument here(DocumentConfig{});
  for (const void* sheet : seen) EXPECT_EQ(sheet, built_in_of(here));

  DocumentConfig explicit_text;
  // The text is copied into a new string, so sharing has to be found by content and not by the
  // address of the text.
  explicit_text.ua_stylesheets = std::vector<std::string>{std::string(brastel_dom::cressa::html_user_agent_stylesheet())};
  EXPECT_EQ(built_in_of(BaseDocument(std::move(explicit_text))), built_in_of(here));

  DocumentConfig other;
  other.ua_stylesheets = std::vector<std::string>{"p { color: red }"};
  EXPECT_NE(built_in_of(BaseDocument(std::move(other))), built_in_of(here));
}

TEST(NodeStorage, FreedIdsAreReusedNewestFirst) {
  TestDocument doc;
  auto m = doc->mutate();
  const NodeId a = m.create_text_node("a");
  const NodeId b = m.create_text_node("b");
  const NodeId c = m.create_text_node("c");
  // The document node has id 0, so the three text nodes take 1, 2 and 3.
  EXPECT_EQ(doc->nodes->next_id(), NodeId{4});
  // Taken while the node is still alive, to show later that a reference tells the old node from a
  // newer one with the same id.
  const node::NodeRef b_ref = doc->node(b).ref();
  (void)doc->drop_node_ignoring_parent(a);
  (void)doc->drop_node_ignoring_parent(b);
  // Freed ids act as a stack: 1 and then 2 were released, so 2 comes back first, then 1, and only
  // then the unused id 4.
  EXPECT_EQ(m.create_text_node("d"), b);
  EXPECT_EQ(m.create_text_node("e"), a);
  EXPECT_EQ(m.create_text_node("f"), NodeId{4});
  EXPECT_FALSE(doc->is_live(b_ref));  // the first node with b's id is gone, though the id lives on
  EXPECT_TRUE(doc->is_live(doc->node(c).ref()));
}

TEST(NodeStorageDeathTest, AVacantIdIsAnInvalidKey) {
  TestDocument doc;
  // Id 7 was never handed out in this document, and looking it up ends the process instead of
  // returning an empty result.
  EXPECT_DEATH((void)doc->node(NodeId{7}), "invalid key");
}

TEST(NodeStorage, DeepCloneCopiesTheSubtreeDetached) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId p = element(m, "p", {{"class", "x"}, {"style", "color: red"}});
  append(m, p, {m.create_text_node("one"), m.create_text_node("two")});
  // The source is attached under the body, so a detached copy can't be explained by a detached
  // source.
  append(m, f.body, {p});

  const NodeId copy = m.deep_clone_node(p);
  const node::Node& clone = doc->node(copy);
  ASSERT_EQ(clone.children.size(), 2u);
  EXPECT_FALSE(clone.parent.has_value());
  EXPECT_FALSE(clone.is_in_document());
  EXPECT_EQ(clone.attr(node::Atom("class")), "x");
  // Each child must point to the copy as its parent and be absent from the source's list; a clone
  // that shared or moved children would fail one of the two.
  for (const NodeId child : clone.children) {
    EXPECT_EQ(doc->node(child).parent, copy);
    const auto& source_children = doc->node(p).children;
    EXPECT_EQ(std::find(source_children.begin(), source_children.end(), child), source_children.end());
  }
  EXPECT_EQ(clone.text_content(), "onetwo");
  EXPECT_EQ(doc->node(p).children.size(), 2u);
  EXPECT_EQ(doc->node(p).parent, f.body);
  // The copy's inline style is its own.
  EXPECT_TRUE(m.set_style_property(copy, "color", "blue"));
  // The copy was turned blue, so red here proves that the two nodes don't share one declaration
  // block.
  EXPECT_EQ(doc->node(p).element_data()->style_attribute->declarations.front().second, "red");
}

TEST(BaseDocument, SnapshotKeepsTheFirstStateUntilTheNextRestyle) {
  TestDocument doc;
  auto m = doc->mutate();
  const NodeId div = element(m, "div", {{"id", "a"}});
  // The first snapshot is taken before any change. The second call, after the id and the hover
  // state have changed, must not overwrite it, or the state before the changes would be lost.
  doc->snapshot_node(div);
  m.set_attribute(div, QualName::plain("id"), "b");
  doc->node(div).element_state |= node::element_state::hover;
  doc->snapshot_node(div);
  const auto& snapshot = doc->snapshots.at(div);
  // No state bit was set at the first snapshot, so hover, added later on the live node, must not
  // appear.
  EXPECT_EQ(snapshot.state, 0u);
  ASSERT_TRUE(snapshot.attrs.has_value());
  EXPECT_EQ(snapshot.attrs->front().value, "a");
  EXPECT_TRUE(doc->node(div).has_snapshot);
}

TEST(BaseDocument, ViewportChangesRebuildTheDeviceAndRedrawOnlyForANewScale) {
  TestDocument doc;
  {
    auto m = doc->mutate();
    const Frame f = make_frame(m);
    (void)f;
  }
  doc->set_viewport(DocumentViewport{800, 600, 2.0f, 1.0f, document::ColorScheme::Dark});
  EXPECT_EQ(doc.shell->redraws, 1);  // scale 1 to 2
  // The device works in scaled units: 800 / 2.0 = 400.
  EXPECT_EQ(doc->style_set.device().viewport_width, 400.0f);
  EXPECT_EQ(doc->style_set.device().prefers_color_scheme, brastel_dom::cressa::PrefersColorScheme::Dark);

  doc->set_viewport(DocumentViewport{1000, 600, 2.0f, 1.0f, document::ColorScheme::Dark});
  // A new width at the same scale updates the device, 1000 / 2.0 = 500, but asks for no redraw.
  EXPECT_EQ(doc.shell->redraws, 1);
  EXPECT_EQ(doc->style_set.device().viewport_width, 500.0f);

  {
    // Edits go through a guard and take effect when it is destroyed at the closing brace, so the
    // checks have to stand after the block.
    auto viewport = doc->viewport_mut();
    viewport->zoom = 1.5f;
  }
  EXPECT_EQ(doc.shell->redraws, 2);
  // Pixel ratio is scale times zoom: 2.0 * 1.5 = 3.0.
  EXPECT_FLOAT_EQ(doc->style_set.device().device_pixel_ratio, 3.0f);
  { auto unchanged = doc->viewport_mut(); }
  // A guard that changed nothing must not cause a redraw when it goes away.
  EXPECT_EQ(doc.shell->redraws, 2);
}

TEST(BaseDocument, ADocumentWithoutElementsAcceptsViewportsAndInput) {
  TestDocument doc;
  doc->set_viewport(DocumentViewport{640, 480, 1.0f, 2.0f, document::ColorScheme::Light});
  // The result tells whether the scroll position moved; with no root element there is nothing to
  // scroll.
  EXPECT_FALSE(doc->scroll_viewport_by_has_changed(0.0, -50.0));
  doc->handle_ui_event(brastel_traits::events::ui::PointerDown{});
  doc->handle_ui_event(brastel_traits::events::ui::KeyDown{});
  EXPECT_EQ(doc->viewport.width, 640u);
}

TEST(BaseDocument, ViewportScrollStaysWithinTheRootElement) {
  TestDocument doc;
  NodeId html;
  {
    auto m = doc->mutate();
    html = make_frame(m).html;
  }
  // The size is written straight into the layout result, so the scroll limits are known without
  // running layout.
  doc->node(html).ensure_layout_data().final_layout.size = {800.0f, 2000.0f};
  doc->set_viewport(DocumentViewport{800, 600, 1.0f, 1.0f, document::ColorScheme::Light});
  // A negative delta scrolls down. The offset stops at content minus window, 2000 - 600 = 1400,
  // and the equal widths leave no room sideways.
  EXPECT_TRUE(doc->scroll_viewport_by_has_changed(0.0, -5000.0));
  EXPECT_EQ(doc->viewport_scroll, (std::pair{0.0, 1400.0}));
  doc->set_viewport(DocumentViewport{800, 1800, 1.0f, 1.0f, document::ColorScheme::Light});
  // The larger window lowers the limit to 2000 - 1800 = 200, so the old offset of 1400 has to come
  // down with it.
  EXPECT_EQ(doc->viewport_scroll.second, 200.0);  // re-clamped to the taller window
}

TEST(BaseDocument, IsAnimatingWithACanvasSourceOrAFling) {
  TestDocument doc;
  EXPECT_FALSE(doc->is_animating());
  {
    auto m = doc->mutate();
    const Frame f = make_frame(m);
    append(m, f.body, {element(m, "canvas", {{"src", "7"}})});
  }
  EXPECT_TRUE(doc->has_canvas);
  EXPECT_TRUE(doc->is_animating());

  // A second document is needed because the canvas already keeps the first one animating, which
  // would hide the effect of the fling.
  TestDocument fling;
  fling->scroll_animation.value = document::ScrollAnimationState::Fling{NodeId{0}, 0.0, 1.0, 0.0};
  EXPECT_TRUE(fling->is_animating());
}

TEST(DocumentGuards, ASharedCellCountsItsBorrows) {
  auto cell = std::make_shared<document::DocumentCell>(std::make_unique<BaseDocument>(DocumentConfig{}));
  document::SharedDocument shared(cell);
  {
    // Two shared borrows may overlap. Both end with this block, which is what allows the exclusive
    // borrow after it.
    const auto a = shared.inner();
    const auto b = shared.inner();
    EXPECT_EQ(a->id(), b->id());
  }
  { auto exclusive = shared.inner_mut(); }
  EXPECT_EQ(shared.id(), shared.inner()->document_id);
  // The downcast succeeds only for the type the object really has, and gives null for another
  // document type.
  EXPECT_NE(shared.downcast<document::SharedDocument>(), nullptr);
  EXPECT_EQ(shared.downcast<document::PlainDocument>(), nullptr);
}

TEST(DocumentGuardsDeathTest, ConflictingBorrowsStop) {
  auto cell = std::make_shared<document::DocumentCell>(std::make_unique<BaseDocument>(DocumentConfig{}));
  document::SharedDocument shared(cell);
  // The statement runs in a child process, so `cell` stays unborrowed here and the second check
  // starts fresh. The two checks take the borrows in opposite orders, and the message names the
  // kind already held.
  EXPECT_DEATH(
      {
        const auto reader = shared.inner();
        auto writer = shared.inner_mut();
      },
      "document already borrowed");
  EXPECT_DEATH(
      {
        auto writer = shared.inner_mut();
        const auto reader = shared.inner();
      },
      "document already mutably borrowed");
}

TEST(DocumentChannel, CarriesMessagesInOrderFromManyThreads) {
  auto [tx, rx] = util::unbounded_channel<int>();
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    // Every thread holds its own copy of the sender, made by the init-capture.
    senders.emplace_back([tx = tx, t] {
      // The sender's number is packed into the message: 2005 is message 5 from sender 2, and the
      // loop below splits it by dividing by 1000.
      for (int i = 0; i < 100; ++i) ASSERT_TRUE(tx.send(t * 1000 + i));
    });
  }
  // All sends finish before reading starts, so an empty `try_recv` means the queue is drained and
  // not merely that a sender is slow.
  for (auto& s : senders) s.join();
  // Starts below zero so that each sender's first message, number 0, passes the strict comparison.
  std::vector<int> last(4, -1);
  int count = 0;
  while (auto message = rx.try_recv()) {
    const int t = *message / 1000;
    EXPECT_GT(*message % 1000, last[t]);  // each sender's messages keep their order
    last[t] = *message % 1000;
    ++count;
  }
  EXPECT_EQ(count, 400);
  EXPECT_FALSE(rx.is_disconnected());  // `tx` still lives
  {
    // Moving the receiver into a local destroys it at the end of the block, which closes the
    // channel for the sender that remains.
    auto receiver = std::move(rx);
  }
  EXPECT_FALSE(tx.send(1));  // the receiving end is gone
}

}  // namespace
