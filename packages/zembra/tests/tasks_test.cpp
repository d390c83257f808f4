// Tasks of a component: spawned from hooks, handlers and other tasks, polled on the UI thread,
// woken from sarvo's worker threads, dropped with their component.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

#include "harness.h"
#include "sarvo/sarvo.h"
#include "wakers.h"
#include "zembra/zembra.h"

namespace {

using namespace std::chrono_literals;
using namespace zembra;
using zembra_test::Harness;
using zembra_test::Lines;

sarvo::Runtime make_runtime() {
  auto runtime = sarvo::Runtime::create({.worker_threads = 2});
  if (!runtime) throw std::runtime_error("runtime: " + runtime.error().message());
  return std::move(*runtime);
}

// Polls the tree, as a frame loop does, until `done` holds or five seconds pass.
template <class Done>
bool pump(VirtualTree& tree, MutationSink& sink, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (tree.wait_for_work().poll({})) tree.render_immediate(sink);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A worker's results reach a component's task through a channel, a join handle and a select.
struct Feed {
  std::shared_ptr<std::optional<sarvo::UnboundedReceiver<std::string>>> receiver;
  Signal<std::string> status{std::string("waiting")};
  std::shared_ptr<std::thread::id> resumed_on = std::make_shared<std::thread::id>();
};

sarvo::Task<int> compute_on_worker() {
  co_await sarvo::sleep(2ms);
  co_return 42;
}

sarvo::Task<void> follow(Feed feed) {
  auto rx = std::move(**feed.receiver);
  // Two-way select: the first message or the worker's result, whichever comes first.
  auto worker = sarvo::spawn(compute_on_worker());
  auto first = co_await sarvo::select(rx.recv(), worker);
  *feed.resumed_on = std::this_thread::get_id();
  if (first.index() == 0) {
    feed.status.set("message " + std::get<0>(first).value_or("closed"));
  } else {
    feed.status.set("result " + std::to_string(std::get<1>(first).value()));
  }
  while (auto message = co_await rx.recv()) feed.status.set("message " + *message);
  feed.status.set("closed");
}

Element feed_view(Scope& cx) {
  using namespace zembra::tpl;
  static const Template view{"feed", {el("output", {}, {dyn(0)})}};
  auto& feed = cx.use_context<Feed>();
  cx.use_hook([&] { return cx.spawn(follow(feed)); });
  return VNode(view, {text_node(feed.status())});
}

TEST(Tasks, ATaskWokenFromAWorkerThreadRunsOnTheUiThreadAndItsWritesRender) {
  auto runtime = make_runtime();
  auto entered = runtime.enter();
  auto [tx, rx] = sarvo::unbounded_channel<std::string>();
  Feed feed;
  feed.receiver = std::make_shared<std::optional<sarvo::UnboundedReceiver<std::string>>>(std::move(rx));
  Harness h(feed_view, feed);
  EXPECT_EQ(h.build(), (Lines{"load_template feed 0 #1", "create_text_node \"waiting\" #2",
                              "replace_placeholder_with_nodes [0] 1", "append_children #0 1"}));

  // The worker's result wins the select: nothing has been sent yet.
  ASSERT_TRUE(pump(h.tree, h.sink, [&] { return h.state().status.peek() == "result 42"; }));
  EXPECT_EQ(*h.state().resumed_on, std::this_thread::get_id());
  EXPECT_EQ(render_to_html(h.tree), "<output>result 42</output>");

  // A message sent from a runtime worker wakes the tree's waker on that thread.
  zembra_test::CountingWaker waker;
  EXPECT_FALSE(h.tree.wait_for_work().poll(waker.waker()));
  auto sent = runtime.spawn([](sarvo::UnboundedSender<std::string> sender) -> sarvo::Task<void> {
    (void)sender.send("hello");
    co_return;
  }(tx));
  ASSERT_TRUE(sent.blocking_join().has_value());
  EXPECT_GE(waker.wakes(), 1);
  ASSERT_TRUE(pump(h.tree, h.sink, [&] { return render_to_html(h.tree) == "<output>message hello</output>"; }));

  // Closing the channel ends the loop.
  { auto closed = std::move(tx); }
  ASSERT_TRUE(pump(h.tree, h.sink, [&] { return h.state().status.peek() == "closed"; }));
}

// A child whose tasks (from its hook, its handler and one of its tasks) hold guards and wait on
// channels that the test keeps open.
struct Guarded {
  Signal<bool> child_shown{true};
  std::shared_ptr<std::optional<sarvo::UnboundedReceiver<int>>> inbox;
  std::shared_ptr<std::optional<sarvo::UnboundedSender<int>>> handler_sender =
      std::make_shared<std::optional<sarvo::UnboundedSender<int>>>();
  std::shared_ptr<int> steps = std::make_shared<int>(0);
  std::shared_ptr<int> live_guards = std::make_shared<int>(0);
};

// Counts its live copies.
struct Guard {
  explicit Guard(std::shared_ptr<int> live) : live(std::move(live)) { ++*this->live; }
  Guard(const Guard& other) : live(other.live) { ++*live; }
  Guard& operator=(const Guard&) = delete;
  ~Guard() { --*live; }
  std::shared_ptr<int> live;
};

// (g++ 12 miscompiles a bare `while (co_await ...)`; the value is bound to a name instead.)
sarvo::Task<void> wait_forever(Guard guard, std::shared_ptr<int> steps, sarvo::UnboundedReceiver<int> rx) {
  ++*steps;
  while (auto message = co_await rx.recv()) ++*steps;
  (void)guard;
}

Element guarded_child(Scope& cx) {
  using namespace zembra::tpl;
  static const Template view{"guarded", {el("button", {dyn_attr(0)}, {text("spawn")})}};
  auto& state = cx.use_context<Guarded>();
  cx.use_hook([&] {
    // A task that spawns another one into the same scope.
    return cx.spawn([&state]() -> sarvo::Task<void> {
      ++*state.steps;
      zembra::spawn(wait_forever(Guard(state.live_guards), state.steps, std::move(**state.inbox)));
      co_return;
    });
  });
  return VNode(view, {}, {on::raw("click", [&state](const events::PlatformEvent&) {
                       auto [tx, rx] = sarvo::unbounded_channel<int>();
                       *state.handler_sender = tx;
                       zembra::spawn(wait_forever(Guard(state.live_guards), state.steps, std::move(rx)));
                     })});
}

Element guarded_parent(Scope& cx) {
  using namespace zembra::tpl;
  static const Template view{"parent", {el("div", {}, {dyn(0)})}};
  const bool shown = cx.use_context<Guarded>().child_shown();
  return VNode(view, {shown ? component(guarded_child) : placeholder()});
}

TEST(Tasks, TasksFromHooksHandlersAndTasksAreDroppedWithTheirComponent) {
  auto [tx, rx] = sarvo::unbounded_channel<int>();
  Guarded initial;
  initial.inbox = std::make_shared<std::optional<sarvo::UnboundedReceiver<int>>>(std::move(rx));
  Harness h(guarded_parent, initial);
  Guarded& state = h.state();
  (void)h.build();
  // The hook's task runs at the first poll and spawns the waiting task, which runs in the same poll.
  EXPECT_FALSE(h.tree.wait_for_work().poll({}));
  EXPECT_EQ(*state.steps, 2);
  (void)tx.send(1);
  EXPECT_FALSE(h.tree.wait_for_work().poll({}));
  EXPECT_EQ(*state.steps, 3);

  // A handler's task joins the component.
  h.tree.handle_event("click", events::make_platform_event(nullptr, true), ElementId{2});
  EXPECT_FALSE(h.tree.wait_for_work().poll({}));
  EXPECT_EQ(*state.steps, 4);
  EXPECT_EQ(*state.live_guards, 2);
  const sarvo::UnboundedSender<int> handler_sender = **state.handler_sender;

  // Hiding the child drops both waiting tasks at once: their guards and receivers go with them.
  state.child_shown.set(false);
  (void)h.update();
  EXPECT_EQ(*state.live_guards, 0);
  EXPECT_TRUE(tx.is_closed());
  EXPECT_TRUE(handler_sender.is_closed());
  EXPECT_EQ(render_to_html(h.tree), "<div><!--placeholder--></div>");
  // Nothing of theirs runs again.
  (void)tx.send(2);
  EXPECT_FALSE(h.tree.wait_for_work().poll({}));
  EXPECT_EQ(*state.steps, 4);
}

TEST(TasksDeathTest, SpawnOutsideOfAComponentStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(zembra::spawn([]() -> sarvo::Task<void> { co_return; }), "spawn outside of a component");
}

// A task that throws is reported, not lost.
Element failing(Scope& cx) {
  cx.use_hook([&] { return cx.spawn([]() -> sarvo::Task<void> { throw std::runtime_error("boom"); co_return; }); });
  return VNode::placeholder();
}

TEST(Tasks, ATaskThatThrowsIsReportedOnStandardError) {
  VirtualTree tree(failing);
  MutationRecorder sink;
  tree.rebuild(sink);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(tree.wait_for_work().poll({}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zembra: a task failed: boom\n");
}

}  // namespace
