#include <cstdio>
#include <cstring>

#include "kestrin_browser/entry/run.h"
#include "pontrel/game.h"

namespace kestrin_browser {

namespace {

constexpr const char* smoke_test_argument = "--runtime-smoke-test";

// The guest runtime's start-up check: compiles and runs the built-in module.
int run_smoke_test() {
  const auto outcome = pontrel::kessmir_runtime_smoke_test();
  if (!outcome) {
    std::fprintf(stderr, "Kestrin Browser Kessmir smoke test failed: %s\n", outcome.error().c_str());
    return 1;
  }
  std::fputs("Kestrin Browser Kessmir smoke test passed\n", stdout);
  return 0;
}

}  // namespace

// Only the first argument after the program's name is examined, byte for byte; anything else
// opens the browser.
int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], smoke_test_argument) == 0) return run_smoke_test();
  return run();
}

}  // namespace kestrin_browser

int main(int argc, char** argv) { return kestrin_browser::main(argc, argv); }
