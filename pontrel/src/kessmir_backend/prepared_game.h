#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "pontrel/kessmir_backend/compile_split.h"

namespace pontrel::kessmir_backend {

// The engine's compiled module together with what it imports and exports. Shared between threads:
// compiled on the compile thread, instantiated on the main thread.
struct CompiledModule;

// A compiled guest module, ready to instantiate on any thread's behalf.
class PreparedGame {
 public:
  // Logs the compilation and its cache outcome; the error texts are the compiler's.
  [[nodiscard]] static std::expected<PreparedGame, std::string> compile(std::span<const std::uint8_t> bytes);
  // The same, rearranging the bytes (the caller's copy of the module) instead of copying them.
  [[nodiscard]] static std::expected<PreparedGame, std::string> compile_in_place(std::span<std::uint8_t> bytes);

  [[nodiscard]] const std::shared_ptr<const CompiledModule>& module() const { return module_; }
  [[nodiscard]] const CompileSplit& split() const { return split_; }

 private:
  PreparedGame(std::shared_ptr<const CompiledModule> module, const CompileSplit& split)
      : module_(std::move(module)), split_(split) {}
  std::shared_ptr<const CompiledModule> module_;
  CompileSplit split_;
};

// Compiles and runs the built-in module whose `run` export must return 42.
[[nodiscard]] std::expected<void, std::string> runtime_smoke_test();

}  // namespace pontrel::kessmir_backend
