#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>

#include "kestrin_common/fatal.h"
#include "kestrin_common/user_dirs.h"
#include "pontrel/kessmir_backend/game.h"
#include "pontrel/kessmir_backend/prepared_game.h"
#include "pontrel/kessmir_backend/v8_engine.h"

namespace pontrel::kessmir_backend {

namespace fs = std::filesystem;

namespace {

// TurboFan only: the guests' code is optimised for speed from the start, and only optimised code
// can be serialised into the compiled-module cache. Compilation runs on V8's worker threads in
// parallel (its default).
constexpr std::string_view engine_flags = "--no-liftoff --no-wasm-dynamic-tiering";

constexpr std::string_view label_disabled = "cache disabled";
constexpr std::string_view label_enabled = "cache enabled";
constexpr std::string_view label_miss = "cache miss";
constexpr std::string_view label_hit = "cache hit";

// A module with one function type () -> i32, one function of that type returning 42, exported as
// "run"; no imports, memory or start function.
constexpr std::uint8_t smoke_module[] = {
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,  // magic, version 1
    0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7f,        // type section: () -> i32
    0x03, 0x02, 0x01, 0x00,                          // function section: one function of type 0
    0x07, 0x07, 0x01, 0x03, 'r', 'u', 'n', 0x00, 0x00,  // export section: "run" = function 0
    0x0a, 0x06, 0x01, 0x04, 0x00, 0x41, 0x2a, 0x0b,  // code section: i32.const 42
};
static_assert(sizeof smoke_module == 36);

using Clock = std::chrono::steady_clock;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string to_text(v8::Isolate* isolate, v8::Local<v8::Context> context, v8::Local<v8::Value> value) {
  v8::Local<v8::String> text;
  if (value.IsEmpty() || !value->ToString(context).ToLocal(&text)) return "unknown error";
  const v8::String::Utf8Value utf8(isolate, text);
  return *utf8 ? std::string(*utf8, static_cast<std::size_t>(utf8.length())) : std::string("unknown error");
}

v8::Local<v8::String> v8_string(v8::Isolate* isolate, std::string_view text) {
  return v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(text.size()))
      .ToLocalChecked();
}

// --- the compiled-module cache ---

std::optional<fs::path> cache_directory() {
  const char* value = std::getenv("KESTRIN_KESSMIR_CACHE_DIR");
  if (!value) {
    const auto base = kestrin_common::user_cache_dir();
    if (!base) return fs::path();  // no per-user location; reported when the cache is opened
    return *base / "kestrin" / "kessmir";
  }
  const fs::path given(value);
  if (given.is_absolute()) return given;
  std::error_code error;
  const fs::path current = fs::current_path(error);
  if (error) {
    std::fprintf(stderr, "[pontrel/kessmir] could not resolve relative cache directory: %s\n", error.message().c_str());
    return std::nullopt;
  }
  return current / given;
}

std::unique_ptr<ModuleCache> compilation_cache() {
  const auto directory = cache_directory();
  if (!directory) return nullptr;
  auto cache = directory->empty()
                   ? std::expected<std::unique_ptr<ModuleCache>, std::string>(
                         std::unexpected("no per-user cache folder is known (HOME and XDG_CACHE_HOME are unset)"))
                   : ModuleCache::open(*directory, CacheSettings{});
  if (!cache) {
    std::fprintf(stderr, "[pontrel/kessmir] compilation cache unavailable; continuing without it: %s\n",
                 cache.error().c_str());
    return nullptr;
  }
  std::fprintf(stderr, "[pontrel/kessmir] compilation cache: %s\n", (*cache)->directory().c_str());
  return std::move(*cache);
}

std::expected<shared_engine::EngineState*, std::string> create_engine() {
  v8::V8::SetFlagsFromString(engine_flags.data(), engine_flags.size());
  // Guard pages instead of explicit bounds checks; V8 takes SIGSEGV for this.
  v8::V8::EnableWebAssemblyTrapHandler(true);
  std::unique_ptr<v8::Platform> platform = v8::platform::NewDefaultPlatform();
  if (!platform) return std::unexpected("failed to create Kessmir engine: no V8 platform");
  v8::V8::InitializePlatform(platform.get());
  if (!v8::V8::Initialize()) return std::unexpected("failed to create Kessmir engine: V8 did not initialise");

  // The engine lives until the process ends; it is never torn down, so no thread of V8 races a
  // destructor at exit.
  auto state = std::make_unique<shared_engine::EngineState>();
  state->cache = compilation_cache();
  if (state->cache) {
    // Like the engine, the cache is never destroyed, so its worker would still be running when the
    // process ends: at exit it writes what it has queued and stops a recompression cleanly.
    static ModuleCache* process_cache = state->cache.get();
    std::atexit([] { process_cache->shut_down(); });
  }
  state->engine = std::make_unique<shared_engine::Engine>(std::move(platform), std::string(engine_flags));
  return state.release();
}

// --- compilation ---

// Receives the module when V8 compiled it (and not when it deserialised cached code).
class CompiledClient final : public v8::WasmStreaming::Client {
 public:
  void OnModuleCompiled(v8::CompiledWasmModule module) override { compiled_ = true; static_cast<void>(module); }
  [[nodiscard]] bool compiled() const { return compiled_; }

 private:
  bool compiled_ = false;
};

struct StreamingJob {
  std::span<const std::uint8_t> wire_bytes;
  std::span<const std::uint8_t> cached_code;
  // When the cached code is still being decompressed: it is started once V8 has looked at the
  // code's header, and waited for before V8 deserialises it.
  PendingCode* pending = nullptr;
  std::shared_ptr<CompiledClient> client = std::make_shared<CompiledClient>();
  bool cached_code_accepted = false;
  bool cached_code_whole = true;
};

// V8 hands WebAssembly.compileStreaming's source to this callback: here, the job. V8 reads only
// the cached code's version header when it is offered, and the rest when it finishes; while it
// takes the module's bytes, the cache decompresses that rest. Damaged code is never deserialised:
// V8 compiles the module's bytes instead.
void feed_streaming_compile(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  const std::shared_ptr<v8::WasmStreaming> streaming = v8::WasmStreaming::Unpack(isolate, info.Data());
  if (info.Length() < 1 || !info[0]->IsExternal()) {
    streaming->Abort(v8::Exception::TypeError(v8_string(isolate, "no module bytes")));
    return;
  }
  auto& job = *static_cast<StreamingJob*>(info[0].As<v8::External>()->Value());
  streaming->SetClient(job.client);
  job.cached_code_accepted = streaming->SetCompiledModuleBytes(job.cached_code.data(), job.cached_code.size());
  if (job.pending && job.cached_code_accepted) job.pending->start();
  streaming->OnBytesReceived(job.wire_bytes.data(), job.wire_bytes.size());
  if (job.pending && job.cached_code_accepted) job.cached_code_whole = job.pending->finish();
  streaming->Finish(job.cached_code_whole);
}

// Runs the compile isolate's tasks until the promise settles.
void wait_for(shared_engine::Engine& engine, v8::Local<v8::Promise> promise) {
  v8::Isolate* isolate = engine.compile_isolate();
  for (;;) {
    isolate->PerformMicrotaskCheckpoint();
    if (promise->State() != v8::Promise::kPending) return;
    if (!v8::platform::PumpMessageLoop(engine.platform(), isolate, v8::platform::MessageLoopBehavior::kDoNotWait)) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
}

struct Compiled {
  v8::Local<v8::WasmModuleObject> module;
  bool from_cache = false;
};

std::expected<Compiled, std::string> compile_fresh(v8::Isolate* isolate, v8::Local<v8::Context> context,
                                                   std::span<const std::uint8_t> bytes) {
  v8::TryCatch caught(isolate);
  v8::Local<v8::WasmModuleObject> module;
  if (!v8::WasmModuleObject::Compile(isolate, {bytes.data(), bytes.size()}).ToLocal(&module)) {
    return std::unexpected(caught_trap(isolate, context, caught).message);
  }
  return Compiled{module, false};
}

// Offers the cached code to V8 together with the bytes; V8 compiles afresh when it refuses it.
// `pending`, when given, is the cached code's decompression (`cached_code` its bytes).
std::expected<Compiled, std::string> compile_with_cached_code(shared_engine::Engine& engine,
                                                              v8::Local<v8::Context> context,
                                                              std::span<const std::uint8_t> bytes,
                                                              std::span<const std::uint8_t> cached_code,
                                                              PendingCode* pending = nullptr) {
  v8::Isolate* isolate = engine.compile_isolate();
  v8::TryCatch caught(isolate);
  StreamingJob job{bytes, cached_code, pending};
  v8::Local<v8::Value> wasm;
  v8::Local<v8::Value> compile_streaming;
  if (!property(context, context->Global(), "WebAssembly").ToLocal(&wasm) || !wasm->IsObject() ||
      !property(context, wasm.As<v8::Object>(), "compileStreaming").ToLocal(&compile_streaming) ||
      !compile_streaming->IsFunction()) {
    return compile_fresh(isolate, context, bytes);
  }
  v8::Local<v8::Value> source = v8::External::New(isolate, &job);
  v8::Local<v8::Value> result;
  if (!compile_streaming.As<v8::Function>()->Call(context, wasm, 1, &source).ToLocal(&result) || !result->IsPromise()) {
    return std::unexpected(caught_trap(isolate, context, caught).message);
  }
  const auto promise = result.As<v8::Promise>();
  wait_for(engine, promise);
  if (promise->State() == v8::Promise::kRejected) return std::unexpected(to_text(isolate, context, promise->Result()));
  if (!promise->Result()->IsWasmModuleObject()) return std::unexpected("compilation produced no module");
  return Compiled{promise->Result().As<v8::WasmModuleObject>(),
                  job.cached_code_accepted && job.cached_code_whole && !job.client->compiled()};
}

}  // namespace

namespace shared_engine {

Engine::Engine(std::unique_ptr<v8::Platform> platform, std::string flags)
    : platform_(std::move(platform)),
      allocator_(v8::ArrayBuffer::Allocator::NewDefaultAllocator()),
      flags_(std::move(flags)) {
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = allocator_.get();
  compile_isolate_ = v8::Isolate::New(params);
  // compileStreaming exists only in contexts created after the callback is set.
  compile_isolate_->SetWasmStreamingCallback(feed_streaming_compile);
  const v8::Locker locker(compile_isolate_);
  const v8::Isolate::Scope isolate_scope(compile_isolate_);
  const v8::HandleScope handles(compile_isolate_);
  compile_context_.Reset(compile_isolate_, v8::Context::New(compile_isolate_));
}

v8::Local<v8::Context> Engine::compile_context() const { return compile_context_.Get(compile_isolate_); }

v8::Isolate* Engine::main_isolate() {
  static std::once_flag once;
  std::call_once(once, [this] {
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = allocator_.get();
    main_isolate_ = v8::Isolate::New(params);
    main_thread_ = std::this_thread::get_id();
  });
  if (std::this_thread::get_id() != main_thread_) {
    kestrin_common::fatal("guests run only on the thread that ran the first guest");
  }
  return main_isolate_;
}

const std::expected<EngineState*, std::string>& engine() {
  static const std::expected<EngineState*, std::string> ENGINE = create_engine();
  return ENGINE;
}

}  // namespace shared_engine

Trap caught_trap(v8::Isolate* isolate, v8::Local<v8::Context> context, const v8::TryCatch& caught) {
  if (caught.HasTerminated()) return Trap{"execution terminated", "execution terminated"};
  Trap trap{to_text(isolate, context, caught.Exception()), {}};
  v8::Local<v8::Value> stack;
  if (caught.StackTrace(context).ToLocal(&stack) && stack->IsString()) {
    trap.detailed = to_text(isolate, context, stack);
  }
  if (trap.detailed.empty()) trap.detailed = trap.message;
  return trap;
}

v8::MaybeLocal<v8::Value> property(v8::Local<v8::Context> context, v8::Local<v8::Object> object, std::string_view name) {
  return object->Get(context, v8_string(context->GetIsolate(), name));
}

std::expected<v8::Local<v8::Object>, Trap> instantiate(v8::Isolate* isolate, v8::Local<v8::Context> context,
                                                        const CompiledModule& module, v8::Local<v8::Value> imports) {
  v8::TryCatch caught(isolate);
  v8::Local<v8::WasmModuleObject> module_object;
  v8::Local<v8::Value> wasm;
  v8::Local<v8::Value> instance_constructor;
  if (!v8::WasmModuleObject::FromCompiledModule(isolate, module.compiled).ToLocal(&module_object) ||
      !property(context, context->Global(), "WebAssembly").ToLocal(&wasm) || !wasm->IsObject() ||
      !property(context, wasm.As<v8::Object>(), "Instance").ToLocal(&instance_constructor) ||
      !instance_constructor->IsFunction()) {
    if (caught.HasCaught()) return std::unexpected(caught_trap(isolate, context, caught));
    return std::unexpected(Trap{"the engine offers no WebAssembly.Instance", "the engine offers no WebAssembly.Instance"});
  }
  v8::Local<v8::Value> args[] = {module_object, imports};
  v8::Local<v8::Object> instance;
  // When the start function traps, this V8 can hand back the bare receiver object while the trap
  // sits in the TryCatch: the caught exception decides, not the result alone.
  const bool created = instance_constructor.As<v8::Function>()->NewInstance(context, 2, args).ToLocal(&instance);
  if (!created || caught.HasCaught() || caught.HasTerminated()) return std::unexpected(caught_trap(isolate, context, caught));
  return instance;
}

std::expected<v8::Local<v8::Function>, std::string> typed_function(v8::Local<v8::Context> context,
                                                                   v8::Local<v8::Object> instance,
                                                                   const ModuleInterface& interface,
                                                                   std::string_view name, const FuncType& type) {
  const ModuleExport* found = interface.find_export(name);
  if (!found) return std::unexpected("failed to find function export `" + std::string(name) + "`");
  if (found->kind != ExternKind::Function) {
    return std::unexpected("export `" + std::string(name) + "` is a " + std::string(describe(found->kind)) +
                           ", not a function");
  }
  if (found->type != type) {
    return std::unexpected("type mismatch: expected " + describe(type) + ", found " + describe(found->type));
  }
  v8::Local<v8::Value> exports;
  v8::Local<v8::Value> function;
  if (!property(context, instance, "exports").ToLocal(&exports) || !exports->IsObject() ||
      !property(context, exports.As<v8::Object>(), name).ToLocal(&function) || !function->IsFunction()) {
    return std::unexpected("failed to find function export `" + std::string(name) + "`");
  }
  return function.As<v8::Function>();
}

namespace {

// Holds the compile isolate's lock and enters its context for one compilation.
class CompileScope {
 public:
  explicit CompileScope(shared_engine::Engine& engine)
      : locker_(engine.compile_isolate()), isolate_scope_(engine.compile_isolate()), handles_(engine.compile_isolate()),
        context_(engine.compile_context()), context_scope_(context_) {}
  [[nodiscard]] v8::Local<v8::Context> context() const { return context_; }

 private:
  v8::Locker locker_;
  v8::Isolate::Scope isolate_scope_;
  v8::HandleScope handles_;
  v8::Local<v8::Context> context_;
  v8::Context::Scope context_scope_;
};

}  // namespace

std::expected<CompileOutcome, std::string> compile_module(shared_engine::EngineState& state,
                                                          std::span<const std::uint8_t> bytes) {
  shared_engine::Engine& engine = *state.engine;
  v8::Isolate* isolate = engine.compile_isolate();
  const CompileScope scope(engine);
  const v8::Local<v8::Context> context = scope.context();

  ModuleCache* cache = state.cache.get();
  const auto hits_before = cache ? cache->hits() : 0;
  const auto misses_before = cache ? cache->misses() : 0;
  CompileSplit split;
  const auto start = Clock::now();
  // Kept to the end of the compilation, so that a helper thread starved part-way through a piece
  // of the key is waited for (if at all) only once the engine is done.
  std::optional<ModuleKeyHash> hashing;
  if (cache) hashing.emplace(bytes, engine.version(), engine.flags());
  const CacheKey key = hashing ? hashing->key() : CacheKey{};
  split.key = Clock::now() - start;

  const auto pending = cache ? cache->begin_load(key, &split.read) : nullptr;
  const auto engine_start = Clock::now();
  auto compiled = pending ? compile_with_cached_code(engine, context, bytes, pending->bytes(), pending.get())
                          : compile_fresh(isolate, context, bytes);
  split.engine = Clock::now() - engine_start;
  if (pending) split.decompress = pending->decompress_time();
  if (!compiled) return std::unexpected("failed to compile wasm module: " + compiled.error());
  split.from_cache = compiled->from_cache;
  // The module's imports and exports, read here rather than on a thread of its own: the reading
  // is short, and on a busy machine a thread may wait for a processor longer than the whole read.
  const auto interface_start = Clock::now();
  auto interface = read_module_interface(bytes);
  split.interface = Clock::now() - interface_start;
  if (!interface) return std::unexpected("failed to compile wasm module: " + interface.error());
  auto module = std::make_shared<CompiledModule>(CompiledModule{compiled->module->GetCompiledModule(), std::move(*interface)});

  if (cache) {
    if (compiled->from_cache) {
      cache->record_hit();
    } else {
      cache->record_miss();
      // Stored by the cache's worker; a full queue drops the entry rather than hold up the guest.
      const v8::OwnedBuffer code = module->compiled.Serialize();
      if (code.size) static_cast<void>(cache->store(key, {code.buffer.get(), code.buffer.get() + code.size}));
    }
  }

  std::string_view label = label_disabled;
  if (cache) {
    label = cache->hits() > hits_before ? label_hit : cache->misses() > misses_before ? label_miss : label_enabled;
  }
  split.total = Clock::now() - start;
  return CompileOutcome{std::move(module), label, split};
}

namespace {

// The guest's module as it is compiled (and cached): without the exports no instance reads.
std::optional<ExportTrim> guest_module_trim(std::span<const std::uint8_t> bytes) {
  return plan_export_trim(bytes, host_reads_export);
}

// Compiles the guest's module, trimmed when `trimmed` holds it. A module the trimmed form does not
// validate for (a function declared for `ref.func` only by its export) is compiled as it was
// given (`as_given` rebuilds that), and the engine's verdict is on that.
std::expected<CompileOutcome, std::string> compile_guest(std::span<const std::uint8_t> module, bool trimmed,
                                                        const std::function<std::vector<std::uint8_t>()>& as_given) {
  const auto& state = shared_engine::engine();
  if (!state) return std::unexpected(state.error());
  const auto start = std::chrono::steady_clock::now();
  auto outcome = compile_module(**state, module);
  if (!outcome && trimmed) outcome = compile_module(**state, as_given());
  if (!outcome) return std::unexpected(outcome.error());
  std::fprintf(stderr, "[pontrel/kessmir] compiled module (%.*s) in %.2fs\n", static_cast<int>(outcome->cache_label.size()),
               outcome->cache_label.data(), seconds_since(start));
  return outcome;
}

}  // namespace

std::expected<PreparedGame, std::string> PreparedGame::compile(std::span<const std::uint8_t> bytes) {
  std::fprintf(stderr, "[pontrel/kessmir] compiling wasm module (%zu bytes)\n", bytes.size());
  const auto trim = guest_module_trim(bytes);
  const std::vector<std::uint8_t> trimmed = trim ? trim->applied(bytes) : std::vector<std::uint8_t>{};
  auto outcome = trim ? compile_guest(trimmed, true, [&] { return std::vector<std::uint8_t>(bytes.begin(), bytes.end()); })
                      : compile_guest(bytes, false, {});
  if (!outcome) return std::unexpected(outcome.error());
  return PreparedGame(std::move(outcome->module), outcome->split);
}

std::expected<PreparedGame, std::string> PreparedGame::compile_in_place(std::span<std::uint8_t> bytes) {
  std::fprintf(stderr, "[pontrel/kessmir] compiling wasm module (%zu bytes)\n", bytes.size());
  const auto trim = guest_module_trim(bytes);
  if (!trim) {
    auto outcome = compile_guest(bytes, false, {});
    if (!outcome) return std::unexpected(outcome.error());
    return PreparedGame(std::move(outcome->module), outcome->split);
  }
  const std::vector<std::uint8_t> old_section(bytes.begin() + static_cast<std::ptrdiff_t>(trim->start),
                                              bytes.begin() + static_cast<std::ptrdiff_t>(trim->end));
  const std::span<const std::uint8_t> trimmed = bytes.first(trim->apply_in_place(bytes));
  auto outcome = compile_guest(trimmed, true, [&] {
    std::vector<std::uint8_t> given(trimmed.begin(), trimmed.begin() + static_cast<std::ptrdiff_t>(trim->start));
    given.insert(given.end(), old_section.begin(), old_section.end());
    given.insert(given.end(), trimmed.begin() + static_cast<std::ptrdiff_t>(trim->start + trim->section.size()),
                 trimmed.end());
    return given;
  });
  if (!outcome) return std::unexpected(outcome.error());
  return PreparedGame(std::move(outcome->module), outcome->split);
}

std::expected<CompileSplit::Seconds, std::string> time_deserialisation_in_memory(std::span<const std::uint8_t> bytes) {
  const auto& state = shared_engine::engine();
  if (!state) return std::unexpected(state.error());
  if (!(*state)->cache) return std::unexpected("no compiled-module cache");
  const auto trim = guest_module_trim(bytes);
  const std::vector<std::uint8_t> trimmed = trim ? trim->applied(bytes) : std::vector<std::uint8_t>{};
  if (trim) bytes = trimmed;
  shared_engine::Engine& engine = *(*state)->engine;
  const auto cached = (*state)->cache->load(cache_key(bytes, engine.version(), engine.flags()));
  if (!cached) return std::unexpected("the cache holds no entry for the module");
  const CompileScope scope(engine);
  const v8::Local<v8::Context> context = scope.context();
  const auto start = Clock::now();
  const auto compiled = compile_with_cached_code(engine, context, bytes, cached->bytes());
  const CompileSplit::Seconds seconds = Clock::now() - start;
  if (!compiled) return std::unexpected(compiled.error());
  if (!compiled->from_cache) return std::unexpected("V8 refused the cached code");
  return seconds;
}

std::expected<void, std::string> runtime_smoke_test() {
  const auto& state = shared_engine::engine();
  if (!state) return std::unexpected(state.error());
  auto outcome = compile_module(**state, smoke_module);
  if (!outcome) return std::unexpected(outcome.error());

  v8::Isolate* isolate = (*state)->engine->main_isolate();
  const v8::Isolate::Scope isolate_scope(isolate);
  const v8::HandleScope handles(isolate);
  const v8::Local<v8::Context> context = v8::Context::New(isolate);
  const v8::Context::Scope context_scope(context);

  const auto instance = instantiate(isolate, context, *outcome->module, v8::Undefined(isolate));
  if (!instance) return std::unexpected("failed to instantiate runtime smoke module: " + instance.error().detailed);
  const auto run = typed_function(context, *instance, outcome->module->interface, "run", FuncType{{}, {ValType::I32}});
  if (!run) return std::unexpected("failed to resolve runtime smoke function: " + run.error());
  v8::TryCatch caught(isolate);
  v8::Local<v8::Value> result;
  if (!(*run)->Call(context, v8::Undefined(isolate), 0, nullptr).ToLocal(&result)) {
    return std::unexpected("failed to execute runtime smoke function: " + caught_trap(isolate, context, caught).detailed);
  }
  const std::int32_t value = result.As<v8::Int32>()->Value();
  if (value != 42) return std::unexpected("runtime smoke function returned " + std::to_string(value) + ", expected 42");
  return {};
}

}  // namespace pontrel::kessmir_backend
