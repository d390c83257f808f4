// Hooks by call order, signals and their subscriptions, root contexts and the "schedule render"
// callback.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "wakers.h"
#include "zembra/zembra.h"

namespace sample::settings {
// The missing-context death test expects this type's qualified name in the message, so renaming or
// moving it means changing that text too.
struct Theme {
  std::string name;
};
}  // namespace sample::settings

namespace {

using namespace zembra;
using zembra_test::Harness;
using zembra_test::Lines;

// Shared by the component and the test: the component counts its runs here, and the test reads the
// counts and writes the signals through h.state().
struct Counters {
  Signal<int> shown{0};
  Signal<int> unread{0};
  Signal<bool> reads_unread{true};
  int renders = 0;
  int initialisations = 0;
  std::function<void()> schedule;
};

Element counter(Scope& cx) {
  using namespace zembra::tpl;
  static const Template view{"counter", {el("p", {}, {dyn(0)})}};
  auto& state = cx.use_context<Counters>();
  ++state.renders;
  // Runs once; the stored vector keeps what later renders append.
  auto& history = cx.use_hook([&] {
    ++state.initialisations;
    // Kept in the context rather than in the hook, so a test can copy it and call it outside a
    // render.
    state.schedule = cx.schedule_update();
    return std::vector<int>{};
  });
  // Calling shown() reads the signal and subscribes this component. One value is added per render,
  // so the size printed below is the render count: "1:0" after the build, "2:5" after shown is set
  // to 5.
  history.push_back(state.shown());
  // A signal read only while a flag says so.
  if (state.reads_unread()) (void)state.unread();
  // A component-local cell: the same handle on every render.
  auto local = cx.use_signal(41);
  (void)local;
  return VNode(view, {text_node(std::to_string(history.size()) + ":" + std::to_string(state.shown()))});
}

TEST(Hooks, AHookInitialisesOnceAndKeepsItsValueAcrossRenders) {
  Harness h(counter, Counters{});
  (void)h.build();
  h.state().shown.set(5);
  // The 2 shows that the second render found the vector of the first; had the hook run again, the
  // text would be "1:5".
  EXPECT_EQ(h.update(), (Lines{"set_node_text \"2:5\" #2"}));
  EXPECT_EQ(h.state().initialisations, 1);
  EXPECT_EQ(h.state().renders, 2);
}

TEST(Hooks, OnlyTheSignalsReadInTheLatestRenderTriggerARender) {
  Harness h(counter, Counters{});
  (void)h.build();
  h.state().unread.set(1);
  // The build read unread while the flag was true, so this write does give work.
  EXPECT_TRUE(h.tree.wait_for_work().poll({}));
  h.tree.render_immediate(h.sink);
  // The render above stops reading `unread`; writing it afterwards renders nothing.
  h.state().reads_unread.set(false);
  (void)h.update();
  // Counted after the render that skipped unread, so the check below sees only what the second
  // write causes.
  const int renders = h.state().renders;
  h.state().unread.set(2);
  EXPECT_FALSE(h.tree.wait_for_work().poll({}));
  EXPECT_EQ(h.state().renders, renders);
  // Peeking never subscribes, writing a signal nobody reads does nothing.
  Signal<int> loose(0);
  loose.set(1);
  EXPECT_FALSE(h.tree.wait_for_work().poll({}));
}

TEST(Hooks, TheScheduleRenderCallbackWorksFromAnyThreadAndOutlivesTheTree) {
  zembra_test::CountingWaker waker;
  std::function<void()> schedule;
  {
    Harness h(counter, Counters{});
    (void)h.build();
    // Nothing is pending yet, so this poll leaves the waker behind for the callback to wake.
    EXPECT_FALSE(h.tree.wait_for_work().poll(waker.waker()));
    // Copied out because the context is destroyed with the harness at the end of the block.
    schedule = h.state().schedule;
    // The join makes sure that the callback has finished before the wakes are counted.
    std::thread([schedule] { schedule(); }).join();
    EXPECT_EQ(waker.wakes(), 1);
    const int renders = h.state().renders;
    EXPECT_TRUE(h.tree.wait_for_work().poll({}));
    h.tree.render_immediate(h.sink);
    // No signal changed, so the extra render comes from the callback alone.
    EXPECT_EQ(h.state().renders, renders + 1);
  }
  // The tree is gone: the callback does nothing.
  schedule();
  EXPECT_EQ(waker.wakes(), 1);
}

// A component that writes what it reads renders once per update, not forever.
struct Echo {
  Signal<int> value{0};
  int renders = 0;
};

// The build shows 0 and writes 1, the next update shows 1 and writes 2, and so on. The render that
// shows 3 writes nothing, which ends the chain.
Element echo(Scope& cx) {
  using namespace zembra::tpl;
  static const Template view{"echo", {el("p", {}, {dyn(0)})}};
  auto& state = cx.use_context<Echo>();
  ++state.renders;
  const int value = state.value();
  if (value < 3) state.value.set(value + 1);
  return VNode(view, {text_node(std::to_string(value))});
}

TEST(Hooks, AComponentThatWritesWhatItReadsRendersAgainAtTheNextUpdateOnly) {
  Harness h(echo, Echo{});
  (void)h.build();
  for (int expected = 1; expected <= 3; ++expected) {
    EXPECT_EQ(h.update(), (Lines{"set_node_text \"" + std::to_string(expected) + "\" #2"}));
    EXPECT_EQ(h.state().renders, expected + 1);
  }
  // The bound in echo has been reached, so no further render is pending.
  EXPECT_FALSE(h.tree.wait_for_work().poll({}));
}

// Contexts: a child finds the root's context by type.
Element themed_child(Scope& cx) {
  using namespace zembra::tpl;
  static const Template view{"themed", {el("i", {}, {dyn(0)})}};
  return VNode(view, {text_node(cx.use_context<sample::settings::Theme>().name)});
}

// Reads no context itself, so the child's lookup has to go past this component to the root.
Element themed(Scope&) {
  using namespace zembra::tpl;
  static const Template view{"frame", {el("div", {}, {dyn(0)})}};
  return VNode(view, {component(themed_child)});
}

TEST(Contexts, AChildFindsARootContextByType) {
  VirtualTree tree(themed);
  // Must come before rebuild, because themed_child asks for the value during the first render.
  tree.provide_root_context(sample::settings::Theme{"dark"});
  MutationRecorder sink;
  tree.rebuild(sink);
  EXPECT_EQ(render_to_html(tree), "<div><i>dark</i></div>");
}

TEST(ContextsDeathTest, AMissingContextStopsNamingTheType) {
  // The threadsafe style runs the statement in a newly started process instead of a plain fork,
  // which matters in a program that also starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        VirtualTree tree(themed);
        MutationRecorder sink;
        tree.rebuild(sink);
      },
      "missing context: no value of type sample::settings::Theme was provided");
}

struct Flip {
  Signal<bool> order{false};
};

// Hooks are matched by position: hook 0 is an int while order is false and a string once it is
// true. Reading order() also subscribes, so setting it gives the update its work.
Element flipping(Scope& cx) {
  auto& state = cx.use_context<Flip>();
  if (state.order()) {
    (void)cx.use_hook([] { return std::string("a"); });
  } else {
    (void)cx.use_hook([] { return 1; });
  }
  return VNode::placeholder();
}

TEST(HooksDeathTest, AHookOfAnotherTypeAtTheSamePositionStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The build stores the int and the update asks for the string. The pattern stops at
  // basic_string, so the template arguments need not match, but the __cxx11 part is libstdc++'s
  // naming.
  EXPECT_DEATH(
      {
        Harness h(flipping, Flip{});
        (void)h.build();
        h.state().order.set(true);
        (void)h.update();
      },
      "hook 0 holds a value of type int but this render asks for type std::__cxx11::basic_string");
}

}  // namespace
