#pragma once

#include <stdexcept>
#include <string>

#include "sarvo/runtime.h"

namespace sarvo_test {

// A runtime for one test; a failure to start it fails the test.
inline sarvo::Runtime make_runtime(sarvo::RuntimeOptions options = {}) {
  auto runtime = sarvo::Runtime::create(options);
  if (!runtime) throw std::runtime_error("runtime: " + runtime.error().message());
  return std::move(*runtime);
}

}  // namespace sarvo_test
