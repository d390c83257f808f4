#pragma once

// The process-wide V8 engine. Only the back end's own sources include this header.

#include <libplatform/libplatform.h>
#include <v8-wasm.h>
#include <v8.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "pontrel/kessmir_backend/compile_split.h"
#include "pontrel/kessmir_backend/module_cache.h"
#include "pontrel/kessmir_backend/module_interface.h"

namespace pontrel::kessmir_backend {

struct CompiledModule {
  v8::CompiledWasmModule compiled;
  ModuleInterface interface;
};

namespace shared_engine {

// V8 itself: its platform, the compile isolate (used under its lock by whichever thread compiles)
// and the main isolate that runs every guest.
class Engine {
 public:
  Engine(std::unique_ptr<v8::Platform> platform, std::string flags);

  [[nodiscard]] v8::Platform* platform() const { return platform_.get(); }
  [[nodiscard]] v8::Isolate* compile_isolate() const { return compile_isolate_; }
  [[nodiscard]] v8::Local<v8::Context> compile_context() const;
  // Created by the first thread that runs a guest; every guest runs on that thread.
  [[nodiscard]] v8::Isolate* main_isolate();
  [[nodiscard]] const std::string& flags() const { return flags_; }
  [[nodiscard]] std::string_view version() const { return v8::V8::GetVersion(); }

 private:
  std::unique_ptr<v8::Platform> platform_;
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator_;
  std::string flags_;
  v8::Isolate* compile_isolate_ = nullptr;
  v8::Global<v8::Context> compile_context_;
  v8::Isolate* main_isolate_ = nullptr;
  std::thread::id main_thread_;
};

struct EngineState {
  std::unique_ptr<ModuleCache> cache;  // none when no cache could be set up
  std::unique_ptr<Engine> engine;
};

// The engine state, created by the first caller from any thread, or the stored failure text.
[[nodiscard]] const std::expected<EngineState*, std::string>& engine();

}  // namespace shared_engine

struct CompileOutcome {
  std::shared_ptr<const CompiledModule> module;
  std::string_view cache_label;
  CompileSplit split;
};

[[nodiscard]] std::expected<CompileOutcome, std::string> compile_module(shared_engine::EngineState& state,
                                                                        std::span<const std::uint8_t> bytes);

// A guest call's failure: the exception's message, and its detailed rendering with the stack. A
// call the watchdog stopped is `unresponsive`, with the same text in both.
struct Trap {
  std::string message;
  std::string detailed;
  bool unresponsive = false;
};
[[nodiscard]] Trap caught_trap(v8::Isolate* isolate, v8::Local<v8::Context> context, const v8::TryCatch& caught);

// A property of an object (the exports of an instance, the WebAssembly namespace), or nothing.
[[nodiscard]] v8::MaybeLocal<v8::Value> property(v8::Local<v8::Context> context, v8::Local<v8::Object> object,
                                                 std::string_view name);

// Instantiates a module in the context with the given import object (undefined for none) through
// the built-in WebAssembly.Instance.
[[nodiscard]] std::expected<v8::Local<v8::Object>, Trap> instantiate(v8::Isolate* isolate, v8::Local<v8::Context> context,
                                                                      const CompiledModule& module,
                                                                      v8::Local<v8::Value> imports);

// The export's engine function when the module exports a function of exactly that type;
// otherwise why not.
[[nodiscard]] std::expected<v8::Local<v8::Function>, std::string> typed_function(
    v8::Local<v8::Context> context, v8::Local<v8::Object> instance, const ModuleInterface& interface,
    std::string_view name, const FuncType& type);

}  // namespace pontrel::kessmir_backend
