#include "pontrel/kessmir_backend/warm_up.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "pontrel/kessmir_backend/v8_engine.h"

namespace pontrel::kessmir_backend {
namespace {

// One function of type () -> () with an empty body; no imports, memory or start function.
constexpr std::uint8_t empty_function_module[] = {
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,  // magic, version 1
    0x01, 0x04, 0x01, 0x60, 0x00, 0x00,              // type section: () -> ()
    0x03, 0x02, 0x01, 0x00,                          // function section: one function of type 0
    0x0a, 0x04, 0x01, 0x02, 0x00, 0x0b,              // code section: no locals, end
};

// The module compiled by `start_engine`, for the guest thread. Never destroyed: the process may
// end before the guest thread takes it, and V8 is never torn down either.
struct WarmModule {
  std::mutex lock;
  std::optional<v8::CompiledWasmModule> module;
};
WarmModule& warm_module() {
  static auto* const instance = new WarmModule;
  return *instance;
}

std::atomic<bool> guest_thread_prepared{false};

}  // namespace

void start_engine() {
  static std::once_flag once;
  std::call_once(once, [] {
    const auto& state = shared_engine::engine();
    if (!state) return;
    shared_engine::Engine& engine = *(*state)->engine;
    v8::Isolate* isolate = engine.compile_isolate();
    const v8::Locker locker(isolate);
    const v8::Isolate::Scope isolate_scope(isolate);
    const v8::HandleScope handles(isolate);
    const v8::Local<v8::Context> context = engine.compile_context();
    const v8::Context::Scope context_scope(context);
    const v8::TryCatch caught(isolate);
    v8::Local<v8::WasmModuleObject> module;
    if (!v8::WasmModuleObject::Compile(isolate, {empty_function_module, sizeof empty_function_module}).ToLocal(&module)) {
      return;
    }
    const std::lock_guard guard(warm_module().lock);
    warm_module().module.emplace(module->GetCompiledModule());
  });
}

void prepare_guest_thread() {
  static bool started = false;  // only ever on the guest thread
  if (started) return;
  started = true;
  const auto& state = shared_engine::engine();
  if (!state) return;
  v8::Isolate* isolate = (*state)->engine->main_isolate();
  const v8::Isolate::Scope isolate_scope(isolate);
  const v8::HandleScope handles(isolate);
  const v8::Local<v8::Context> context = v8::Context::New(isolate);
  const v8::Context::Scope context_scope(context);
  std::optional<v8::CompiledWasmModule> compiled;
  {
    const std::lock_guard guard(warm_module().lock);
    if (warm_module().module) compiled.emplace(*warm_module().module);
    warm_module().module.reset();
  }
  if (compiled) (void)instantiate(isolate, context, CompiledModule{*compiled, {}}, v8::Undefined(isolate));
  guest_thread_prepared.store(true, std::memory_order_release);
}

bool guest_thread_is_prepared() { return guest_thread_prepared.load(std::memory_order_acquire); }

}  // namespace pontrel::kessmir_backend
