// The UI-bridge document: its construction, its renders and the "mounted" flow with the focus
// changes that handles ask for.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cressa/computed_style.h"
#include "cressa/property.h"
#include "document_html.h"
#include "zembra/zembra.h"
#include "zembra_native_dom/zembra_document.h"

namespace {

using brastel_dom::document::DocumentConfig;
using brastel_traits::NodeId;
using zembra_native_dom::zembra_document::ZembraDocument;

zembra::Element empty_app(zembra::Scope&) { return zembra::VNode::placeholder(); }

std::size_t user_agent_sheets(const ZembraDocument& doc) {
  return doc.inner()->style_set.sheets(brastel_dom::cressa::Origin::UserAgent).size();
}

TEST(ZembraDocument, ConstructionBuildsTheSkeletonWithItsDefaults) {
  ZembraDocument doc(zembra::VirtualTree(empty_app), DocumentConfig{});
  const auto guard = doc.inner();
  EXPECT_EQ(guard->base_url.url().href(), "zembra://index.html");
  EXPECT_EQ(zembra_native_dom_test::children_html(*guard, NodeId{0}),
            "<html><head></head><body><main id=\"main\"></main></body></html>");
  EXPECT_EQ(doc.state().node_of(zembra::root_element_id), doc.main_node());
  EXPECT_EQ(guard->node(doc.main_node()).parent, doc.body_node());
}

TEST(ZembraDocument, TheBuiltInUserAgentSheetIsInTheCascadeOnce) {
  // Without a list of its own the engine installs the built-in sheet; it must not come twice.
  ZembraDocument plain(zembra::VirtualTree(empty_app), DocumentConfig{});
  EXPECT_EQ(user_agent_sheets(plain), 1U);

  // With its own list, the built-in sheet comes in front of the listed ones, once.
  DocumentConfig config;
  config.ua_stylesheets = std::vector<std::string>{"main { display: block; }"};
  ZembraDocument listed(zembra::VirtualTree(empty_app), std::move(config));
  EXPECT_EQ(user_agent_sheets(listed), 2U);

  DocumentConfig with_builtin;
  with_builtin.ua_stylesheets =
      std::vector<std::string>{std::string(brastel_dom::cressa::html_user_agent_stylesheet())};
  ZembraDocument builtin(zembra::VirtualTree(empty_app), std::move(with_builtin));
  EXPECT_EQ(user_agent_sheets(builtin), 1U);
}

TEST(ZembraDocument, TheConfiguredSheetsWinOverTheBuiltInDefaults) {
  // Each rule sets a property the built-in sheet also sets for the same element.
  DocumentConfig config;
  config.ua_stylesheets = std::vector<std::string>{"body { margin: 0; } main { display: flex; }"};
  ZembraDocument doc(zembra::VirtualTree(empty_app), std::move(config));
  auto guard = doc.inner_mut();
  guard->resolve_stylist(0);
  const auto css = [&](NodeId id, cressa::PropertyId property) {
    return guard->node(id).primary_styles()->css_text(property);
  };
  EXPECT_EQ(css(doc.body_node(), cressa::PropertyId::MarginTop), "0px");
  EXPECT_EQ(css(doc.main_node(), cressa::PropertyId::Display), "flex");
}

TEST(ZembraDocument, AGivenBaseUrlIsKept) {
  DocumentConfig config;
  config.base_url = "https://example.org/app/";
  ZembraDocument doc(zembra::VirtualTree(empty_app), std::move(config));
  EXPECT_EQ(doc.inner()->base_url.url().href(), "https://example.org/app/");
}

struct Counter {
  zembra::Signal<int> count{0};
};

zembra::Element counter(zembra::Scope& cx) {
  using namespace zembra::tpl;
  static const zembra::Template view{"counter", {el("p", {}, {dyn(0)})}};
  return zembra::VNode(view, {zembra::text_node(std::to_string(cx.use_context<Counter>().count()))});
}

TEST(ZembraDocument, PollRendersOnlyWhenTheTreeHasWork) {
  ZembraDocument doc(zembra::VirtualTree(counter), DocumentConfig{});
  doc.tree().provide_root_context(Counter{});
  doc.initial_build();
  const auto html = [&] { return zembra_native_dom_test::children_html(*doc.inner(), doc.main_node()); };
  EXPECT_EQ(html(), "<p>0</p>");
  const std::size_t nodes = doc.inner()->nodes->len();

  EXPECT_FALSE(doc.poll(nullptr));
  EXPECT_EQ(html(), "<p>0</p>");
  EXPECT_EQ(doc.inner()->nodes->len(), nodes);

  doc.tree().root_scope().use_context<Counter>().count.set(4);
  EXPECT_TRUE(doc.poll(nullptr));
  EXPECT_EQ(html(), "<p>4</p>");
  EXPECT_FALSE(doc.poll(nullptr));
}

// Two inputs whose "mounted" handlers keep their handles and ask for the focus in mount order (with
// `blur_second`, the second asks for a blur instead).
struct Focus {
  std::shared_ptr<std::vector<std::shared_ptr<const zembra::events::MountedData>>> handles =
      std::make_shared<std::vector<std::shared_ptr<const zembra::events::MountedData>>>();
  bool blur_second = false;
};

zembra::Element focus_app(zembra::Scope& cx) {
  using namespace zembra::tpl;
  static const zembra::Template view{"inputs", {el("input", {dyn_attr(0)}), el("input", {dyn_attr(1)})}};
  const Focus& state = cx.use_context<Focus>();
  auto mounted = [handles = state.handles, blur = state.blur_second](
                     const zembra::events::Event<zembra::events::MountedData>& event) {
    handles->push_back(event.shared_data());
    (void)event->set_focus(!(blur && handles->size() == 2)).get();
  };
  return zembra::VNode(view, {}, {zembra::on::mounted(mounted), zembra::on::mounted(mounted)});
}

TEST(ZembraDocument, MountedHandlersGetHandlesAndTheirFocusRequestsApplyInOrder) {
  ZembraDocument doc(zembra::VirtualTree(focus_app), DocumentConfig{});
  doc.tree().provide_root_context(Focus{});
  doc.initial_build();
  const Focus& state = doc.tree().root_scope().use_context<Focus>();
  ASSERT_EQ(state.handles->size(), 2U);
  const auto& first = dynamic_cast<const zembra_native_dom::events::NodeHandle&>(*(*state.handles)[0]);
  const auto& second = dynamic_cast<const zembra_native_dom::events::NodeHandle&>(*(*state.handles)[1]);
  // Both asked for the focus; the later request wins.
  const auto guard = doc.inner();
  EXPECT_EQ(guard->focus_node_id, second.node_id());
  EXPECT_TRUE(doc.state().queued_mounted().empty());
  // The focus moved as the document moves it, so the next restyle sees both :focus changes.
  EXPECT_TRUE(guard->snapshots.contains(first.node_id()));
  EXPECT_TRUE(guard->snapshots.contains(second.node_id()));
}

TEST(ZembraDocument, ABlurRequestForAnElementWithoutFocusChangesNothing) {
  ZembraDocument doc(zembra::VirtualTree(focus_app), DocumentConfig{});
  Focus focus;
  focus.blur_second = true;
  doc.tree().provide_root_context(focus);
  doc.initial_build();
  const Focus& state = doc.tree().root_scope().use_context<Focus>();
  // The first keeps the focus it asked for: the second, which never had it, only asked for a blur.
  const auto& first = dynamic_cast<const zembra_native_dom::events::NodeHandle&>(*(*state.handles)[0]);
  EXPECT_EQ(doc.inner()->focus_node_id, first.node_id());
}

}  // namespace
