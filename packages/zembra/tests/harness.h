#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zembra/zembra.h"

namespace zembra_test {

using Lines = std::vector<std::string>;

// A tree whose root context is `State` (signals the test keeps copies of), recorded into a sink.
template <class State>
struct Harness {
  Harness(zembra::Component root, State state) : tree(root) { tree.provide_root_context(std::move(state)); }

  Lines build() {
    tree.rebuild(sink);
    return sink.take();
  }
  // Polls for work, which must be there, and renders it.
  Lines update() {
    EXPECT_TRUE(tree.wait_for_work().poll({}));
    tree.render_immediate(sink);
    return sink.take();
  }
  State& state() { return tree.root_scope().use_context<State>(); }

  zembra::VirtualTree tree;
  zembra::MutationRecorder sink;
};

}  // namespace zembra_test
