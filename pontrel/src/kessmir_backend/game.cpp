/*
 * Runs one WebAssembly guest in its own V8 context. load_prepared links the imports, instantiates
 * the module, binds its memory and exports and calls its init; after that frame, resize and the
 * input methods call into it. Instance holds the engine handles, while Shared holds what the
 * imports work on, such as viewport, memory and GL objects. Once the start function has run, guest
 * calls pass through call_guest, which arms the watchdog and turns traps into errors. A trap
 * leaves the guest callable; running past the limit ends it for good.
 */
#include "pontrel/kessmir_backend/game.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

#include "kestrin_common/utf8.h"
#include "pontrel/kessmir_backend/call_watchdog.h"
#include "pontrel/kessmir_backend/guest_http.h"
#include "pontrel/kessmir_backend/linker.h"
#include "pontrel/kessmir_backend/object_table.h"
#include "pontrel/kessmir_backend/shared.h"
#include "pontrel/kessmir_backend/v8_engine.h"

namespace pontrel::kessmir_backend {

namespace {

// Size of the one block the guest allocates for the host during loading.
constexpr std::uint32_t scratch_bytes = 256;
// Largest length the guest's signed 32-bit parameters can carry; preedit cursor offsets are capped
// to it as well.
constexpr std::uint64_t max_i32_length = 2147483647;

struct CallbackExport {
  Callback callback;
  std::string_view name;
  FuncType type;
};

// Rows must stand in the order of the Callback enum, because call_callback finds the name by using
// the enum value as an index: Callback::Resize is 7 and must be row 7. The type is the signature
// load_prepared asks for, so a change here changes what guests must export.
const std::array<CallbackExport, callback_count>& callback_exports() {
  using enum ValType;
  static const std::array<CallbackExport, callback_count> exports = {{
      {Callback::MouseMotion, "mavik_mouse_motion", {{F32, F32}, {}}},
      {Callback::MouseButtonDown, "mavik_mouse_button_down", {{F32, F32, I32}, {}}},
      {Callback::MouseButtonUp, "mavik_mouse_button_up", {{F32, F32, I32}, {}}},
      {Callback::MouseWheel, "mavik_mouse_wheel", {{F32, F32}, {}}},
      {Callback::KeyDown, "mavik_key_down", {{I32, I32, I32}, {}}},
      {Callback::KeyUp, "mavik_key_up", {{I32, I32}, {}}},
      {Callback::KeyPress, "mavik_key_press", {{I32}, {}}},
      {Callback::Resize, "mavik_resize", {{I32, I32, F32}, {}}},
      {Callback::TextInput, "mavik_text_input", {{I32, I32}, {}}},
      {Callback::ClipboardPaste, "on_clipboard_paste", {{I32, I32}, {}}},
      {Callback::ImeEnabled, "mavik_ime_enabled", {{I32}, {}}},
      {Callback::ImePreedit, "mavik_ime_preedit", {{I32, I32, I32, I32}, {}}},
  }};
  return exports;
}

}  // namespace

// Any new export that load_prepared looks up must be added to this list or to the callback table;
// otherwise it is left out of the compiled module and the lookup can't find it.
bool host_reads_export(std::string_view name) {
  static constexpr std::array<std::string_view, 5> abi{"memory", "__stack_pointer", "allocate_vec_u8", "mavik_init",
                                                      "mavik_frame"};
  return std::ranges::find(abi, name) != abi.end() ||
         std::ranges::find(callback_exports(), name, &CallbackExport::name) != callback_exports().end();
}

namespace {

// Each caller passes the time loading began, so the logged figures are running totals and not the
// duration of single steps.
void log_elapsed(const char* what, std::chrono::steady_clock::time_point start) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "%s in %.2fs\n", what, seconds);
}

}  // namespace

// The global handle keeps the memory object alive between handle scopes, and the isolate is kept
// beside it because opening the handle needs one.
struct GuestMemory::Binding {
  v8::Isolate* isolate;
  v8::Global<v8::WasmMemoryObject> memory;
};

GuestMemory::GuestMemory(std::unique_ptr<Binding> binding) : binding_(std::move(binding)) {}
// Defaulted here and not in the class, because the unique_ptr can only delete a Binding where that
// type is complete.
GuestMemory::GuestMemory(GuestMemory&&) noexcept = default;
GuestMemory& GuestMemory::operator=(GuestMemory&&) noexcept = default;
GuestMemory::~GuestMemory() = default;

// The buffer is fetched anew each time, since growing a WebAssembly memory detaches the old one.
// Don't keep the view across a guest call: its pointer and size may both be out of date
// afterwards.
MemoryView GuestMemory::view() const {
  const v8::HandleScope handles(binding_->isolate);
  const v8::Local<v8::ArrayBuffer> buffer = binding_->memory.Get(binding_->isolate)->Buffer();
  return MemoryView{static_cast<std::uint8_t*>(buffer->Data()), buffer->ByteLength()};
}

// Registers a guest's call limit with the watchdog for as long as the guest exists.
class WatchedLimit {
 public:
  // The limit is stored so that the destructor unregisters exactly the value registered here.
  // Copying is disabled so that one registration is matched by one removal.
  WatchedLimit(CallWatchdog& watchdog, std::chrono::nanoseconds limit) : watchdog_(watchdog), limit_(limit) {
    watchdog_.watch(limit_);
  }
  ~WatchedLimit() { watchdog_.unwatch(limit_); }
  WatchedLimit(const WatchedLimit&) = delete;
  WatchedLimit& operator=(const WatchedLimit&) = delete;

  [[nodiscard]] CallWatchdog& watchdog() const { return watchdog_; }
  [[nodiscard]] std::chrono::nanoseconds limit() const { return limit_; }

 private:
  CallWatchdog& watchdog_;
  std::chrono::nanoseconds limit_;
};

// Engine-side half of a Game. It is held by pointer, so moving the Game leaves the handles and the
// watchdog registration in place.
struct Game::Instance {
  Instance(v8::Isolate* isolate, std::chrono::nanoseconds call_limit)
      : isolate(isolate), watched(CallWatchdog::over(isolate), call_limit) {}

  v8::Isolate* isolate = nullptr;
  WatchedLimit watched;
  // Set when the watchdog stopped a call: the guest is ended and is not called again.
  std::optional<std::string> stopped;
  std::shared_ptr<const CompiledModule> module;
  v8::Global<v8::Context> context;
  v8::Global<v8::Object> instance;
  v8::Global<v8::Function> allocate_vec_u8;
  v8::Global<v8::Function> frame;
  // Indexed by the Callback value; an empty handle means the guest has no usable export of that
  // name.
  std::array<v8::Global<v8::Function>, callback_count> callbacks;
  // A C guest's shadow stack pointer, when exported: put back after a trap, which leaves it
  // wherever the trapped function had moved it.
  v8::Global<v8::Object> stack_pointer;

  ~Instance() {
    // Hints to V8 that a context has gone, so it can collect the garbage left behind. Without a
    // context there is nothing to announce.
    if (!context.IsEmpty()) isolate->ContextDisposedNotification();
  }
};

namespace {

// Enters the guest's isolate and context for one host-side operation.
class GuestScope {
 public:
  // The members are built in declaration order: isolate, then handle scope, then the context
  // handle that needs both, then the context itself. Values returned by call_guest are local
  // handles, so they must be read before this scope ends.
  explicit GuestScope(Game::Instance& instance)
      : isolate_scope_(instance.isolate), handles_(instance.isolate), context_(instance.context.Get(instance.isolate)),
        context_scope_(context_) {}
  [[nodiscard]] v8::Local<v8::Context> context() const { return context_; }

 private:
  v8::Isolate::Scope isolate_scope_;
  v8::HandleScope handles_;
  v8::Local<v8::Context> context_;
  v8::Context::Scope context_scope_;
};

// Deletes the GL objects the guest made and says how many there were.
void release_and_report_guest_objects(Inner& inner) {
  const std::size_t released = release_guest_objects(inner);
  if (released) std::fprintf(stderr, "[pontrel/kessmir] released %zu guest GL objects\n", released);
}

// What the user reads: "The experience stopped responding and was ended: <call> ran for more than
// <limit> s".
std::string stopped_text(std::string_view call, std::chrono::nanoseconds limit) {
  char seconds[32];
  // %g drops trailing zeros: a limit of 1500 ms prints as 1.5 and one of 5 s as 5.
  std::snprintf(seconds, sizeof seconds, "%g", std::chrono::duration<double>(limit).count());
  return "The experience stopped responding and was ended: " + std::string(call) + " ran for more than " + seconds +
         " s";
}

// The text of a failed guest call: the prefix and the trap's detailed form, or the text of a call
// the watchdog stopped as it is.
std::string failure_text(std::string_view prefix, const Trap& trap) {
  // The watchdog's text is already a full sentence for the user, so it gets no technical prefix.
  if (trap.unresponsive) return trap.message;
  return std::string(prefix) + trap.detailed;
}

// A call of an ended guest, or one the watchdog stopped now: the guest's end.
Trap stopped_trap(Game::Instance& instance, std::string_view call) {
  // Only the first stop writes the text. If mavik_frame overran, a later key callback still
  // reports mavik_frame, whatever name is passed in here.
  if (!instance.stopped) instance.stopped = stopped_text(call, instance.watched.limit());
  return Trap{*instance.stopped, *instance.stopped, true};
}

// Calls a guest export (named `call` in the texts); a trap comes back as an error and leaves the
// instance usable. A call that runs past the guest's limit is stopped and ends the guest.
std::expected<v8::Local<v8::Value>, Trap> call_guest(Game::Instance& instance, v8::Local<v8::Context> context,
                                                      std::string_view call, const v8::Global<v8::Function>& function,
                                                      std::initializer_list<GuestArg> args) {
  // An ended guest is never entered again; the caller gets the stored text at once.
  if (instance.stopped) return std::unexpected(stopped_trap(instance, call));
  v8::Isolate* isolate = instance.isolate;
  // Room for eight arguments, with no check in the loop below. The longest signature in the
  // callback table has four, so a longer one must keep within this size.
  std::array<v8::Local<v8::Value>, 8> argv;
  int argc = 0;
  for (const GuestArg& arg : args) {
    argv[static_cast<std::size_t>(argc++)] = arg.kind == GuestArg::Kind::I32
                                                 ? v8::Local<v8::Value>(v8::Integer::New(isolate, arg.i32))
                                                 : v8::Local<v8::Value>(v8::Number::New(isolate, arg.f32));
  }
  // Read before the call, while the value is still good. It stays empty when the guest exports no
  // stack pointer or the read fails, and then nothing is put back after a trap.
  v8::Local<v8::Value> saved_stack_pointer;
  const v8::Local<v8::Object> stack_pointer =
      instance.stack_pointer.IsEmpty() ? v8::Local<v8::Object>() : instance.stack_pointer.Get(isolate);
  if (!stack_pointer.IsEmpty() && !property(context, stack_pointer, "value").ToLocal(&saved_stack_pointer)) {
    saved_stack_pointer = {};
  }

  v8::TryCatch caught(isolate);
  v8::Local<v8::Value> result;
  CallWatchdog& watchdog = instance.watched.watchdog();
  // Arming comes right before the call, so argument setup doesn't count against the guest's time.
  // Every path after it must disarm.
  watchdog.arm(instance.watched.limit());
  const bool returned = function.Get(isolate)->Call(context, v8::Undefined(isolate), argc, argv.data()).ToLocal(&result);
  // Asked before the result is looked at: a stopped call counts as the guest's end even if it also
  // produced a value, and it has no ordinary trap to describe. The stack pointer isn't restored,
  // as no further call will use it.
  if (watchdog.disarm()) return std::unexpected(stopped_trap(instance, call));
  if (returned) return result;
  // The trap's details are taken while its TryCatch still holds the exception, before the restore
  // below runs more engine code.
  Trap trap = caught_trap(isolate, context, caught);
  if (!saved_stack_pointer.IsEmpty()) {
    // The restore has its own TryCatch, and its failure is ignored, so the caller still receives
    // the original trap.
    const v8::TryCatch restore(isolate);
    stack_pointer->Set(context, v8::String::NewFromUtf8Literal(isolate, "value"), saved_stack_pointer).FromMaybe(false);
  }
  return std::unexpected(std::move(trap));
}

// The engine function of every host import the module asks for.
v8::Local<v8::Object> import_object(Game::Instance& instance, v8::Local<v8::Context> context, const Linker& linker,
                                    Shared& shared) {
  v8::Isolate* isolate = instance.isolate;
  // Wraps the bare address of Shared, which the import functions get back on each call. Shared
  // must therefore outlive the guest's calls; it lives on the heap, so moving the Game doesn't
  // change the address.
  const v8::Local<v8::External> state = v8::External::New(isolate, &shared);
  const auto& imports = instance.module->interface.imports;
  v8::Local<v8::Object> modules = v8::Object::New(isolate);
  for (const ModuleImport& import : imports) {
    const HostImport* host = linker.find(import.module, import.name);
    // An unknown import is left out of the object. load_prepared has run linker.check beforehand,
    // so it gets here only with imports that passed.
    if (!host) continue;
    const auto module_name = v8::String::NewFromUtf8(isolate, import.module.data(), v8::NewStringType::kNormal,
                                                     static_cast<int>(import.module.size())).ToLocalChecked();
    v8::Local<v8::Value> module_object;
    // Imports are grouped by module name: the first one from a module creates its object, and
    // later ones from the same module find it and add to it.
    if (!modules->Get(context, module_name).ToLocal(&module_object) || !module_object->IsObject()) {
      module_object = v8::Object::New(isolate);
      modules->Set(context, module_name, module_object).Check();
    }
    // Functions with the guest's arity take the engine's direct path.
    const auto function = v8::Function::New(context, host->entry, host->stateful ? v8::Local<v8::Value>(state) : v8::Local<v8::Value>(),
                                            static_cast<int>(host->params.size()), v8::ConstructorBehavior::kThrow)
                              .ToLocalChecked();
    const auto name = v8::String::NewFromUtf8(isolate, import.name.data(), v8::NewStringType::kNormal,
                                              static_cast<int>(import.name.size())).ToLocalChecked();
    module_object.As<v8::Object>()->Set(context, name, function).Check();
  }
  return modules;
}

v8::Local<v8::Value> exported(v8::Local<v8::Context> context, v8::Local<v8::Object> instance, std::string_view name) {
  v8::Local<v8::Value> exports;
  v8::Local<v8::Value> value;
  // Gives an empty handle when the exports can't be read, so callers must test IsEmpty before
  // using the value.
  if (!property(context, instance, "exports").ToLocal(&exports) || !exports->IsObject() ||
      !property(context, exports.As<v8::Object>(), name).ToLocal(&value)) {
    return {};
  }
  return value;
}

// Around every guest call: the guest's own GL state in, the host's back afterwards.
class GuestGlCall {
 public:
  // Use it in a block of its own around the guest call. The destructor then restores the host's
  // state on every way out, before any error handling that touches GL.
  explicit GuestGlCall(Shared& shared) : context_(shared.inner.gl_context) { context_.enter(); }
  ~GuestGlCall() { context_.leave(); }
  GuestGlCall(const GuestGlCall&) = delete;
  GuestGlCall& operator=(const GuestGlCall&) = delete;

 private:
  GuestGl& context_;
};

}  // namespace

Game::Game(std::unique_ptr<Instance> instance, std::shared_ptr<Shared> shared, Viewport viewport)
    : instance_(std::move(instance)), shared_(std::move(shared)), viewport_(viewport) {}
// Defined where Instance is complete, as its unique_ptr requires. A moved-from Game has no Shared,
// which is why the destructor tests for it.
Game::Game(Game&&) noexcept = default;
Game& Game::operator=(Game&&) noexcept = default;
Game::~Game() {
  // The memory handle and the engine objects go before the isolate forgets the context.
  if (shared_) shared_->inner.memory.reset();
}

std::expected<Game, std::string> Game::load_prepared(PreparedGame prepared, Viewport viewport,
                                                    std::chrono::nanoseconds call_limit) {
  // Clamped once here, so the log, the GL context, the imports and the later comparison in resize
  // all see the same size.
  viewport = viewport.clamped();
  const auto start = std::chrono::steady_clock::now();
  // The scale in its shortest plain decimal form: 2.0 is "2", 1e-40 is written out with all its zeros.
  std::fprintf(stderr, "[pontrel/kessmir] instantiating module (canvas %ux%u @ %sx)\n", viewport.width, viewport.height,
               format_field_f32(viewport.dpi_scale).c_str());
  const auto& state = shared_engine::engine();
  // Nothing has been created for the guest yet, so this is a plain return without the clean-up
  // that `fail` does.
  if (!state) return std::unexpected(state.error());

  auto shared = std::make_shared<Shared>();
  shared->http = std::make_shared<HttpState>();
  // Set before instantiation, because the start function can already ask for the canvas size.
  shared->inner.viewport = viewport;
  // Before the guest's first call: its start function may already draw.
  shared->inner.gl_context.create(viewport.width, viewport.height);

  auto instance = std::make_unique<Instance>((*state)->engine->main_isolate(), call_limit);
  instance->module = prepared.module();
  v8::Isolate* isolate = instance->isolate;
  const v8::Isolate::Scope isolate_scope(isolate);
  const v8::HandleScope handles(isolate);
  const v8::Local<v8::Context> context = v8::Context::New(isolate);
  const v8::Context::Scope context_scope(context);
  // The local handle dies with this function; the global one lets GuestScope enter the context
  // again for later calls.
  instance->context.Reset(isolate, context);

  Linker linker;
  register_gl(linker);
  register_environment(linker);
  log_elapsed("[pontrel] registered imports", start);

  // Whatever fails from here on may follow guest code that created GL objects.
  const auto fail = [&](std::string text) -> std::expected<Game, std::string> {
    release_and_report_guest_objects(shared->inner);
    shared->inner.memory.reset();
    return std::unexpected(std::move(text));
  };

  // Checked before any guest code runs, so an import mismatch is reported with the linker's own
  // message.
  if (auto linked = linker.check(instance->module->interface); !linked) {
    return fail("failed to instantiate wasm module: " + linked.error());
  }
  // A lambda called on the spot, so that the guest's GL state is left again on both returns,
  // before `fail` deletes any objects.
  std::expected<v8::Local<v8::Object>, Trap> created = [&]() -> std::expected<v8::Local<v8::Object>, Trap> {
    const GuestGlCall gl_call(*shared);
    const v8::Local<v8::Object> imports = import_object(*instance, context, linker, *shared);
    // The module's start function runs here.
    CallWatchdog& watchdog = instance->watched.watchdog();
    // The start function doesn't go through call_guest, so the watchdog is armed and disarmed by
    // hand under the same limit.
    watchdog.arm(instance->watched.limit());
    auto made = instantiate(isolate, context, *instance->module, imports);
    if (watchdog.disarm()) return std::unexpected(stopped_trap(*instance, "the start function"));
    return made;
  }();
  if (!created) {
    const Trap& trap = created.error();
    return fail("failed to instantiate wasm module: " + (trap.unresponsive ? trap.message : trap.detailed));
  }
  instance->instance.Reset(isolate, *created);
  log_elapsed("[pontrel] instantiated module", start);

  const ModuleExport* memory_export = instance->module->interface.find_export("memory");
  const v8::Local<v8::Value> memory = exported(context, *created, "memory");
  // Both views must agree: the module's interface lists `memory` as a memory, and the engine's
  // value really is a memory object. The cast below relies on the second test.
  if (!memory_export || memory_export->kind != ExternKind::Memory || memory.IsEmpty() || !memory->IsWasmMemoryObject()) {
    return fail("module does not export `memory`");
  }
  auto binding = std::make_unique<GuestMemory::Binding>();
  binding->isolate = isolate;
  binding->memory.Reset(isolate, memory.As<v8::WasmMemoryObject>());
  // Bound before the first allocation, since the exports called from here on may use imports that
  // read guest memory.
  shared->inner.memory.emplace(std::move(binding));
  log_elapsed("[pontrel] bound memory", start);

  // An exported WebAssembly global arrives as an object with a `value` property. It is stored
  // before the first call_guest, so the calls below already restore it after a trap.
  if (const v8::Local<v8::Value> sp = exported(context, *created, "__stack_pointer"); !sp.IsEmpty() && sp->IsObject()) {
    instance->stack_pointer.Reset(isolate, sp.As<v8::Object>());
  }

  using enum ValType;
  const auto allocate = typed_function(context, *created, instance->module->interface, "allocate_vec_u8", {{I32}, {I32}});
  if (!allocate) return fail("module does not export `allocate_vec_u8`: " + allocate.error());
  instance->allocate_vec_u8.Reset(isolate, *allocate);
  {
    const GuestGlCall gl_call(*shared);
    const auto scratch =
        call_guest(*instance, context, "allocate_vec_u8", instance->allocate_vec_u8, {GuestArg::i(scratch_bytes)});
    if (!scratch) return fail(failure_text("allocate_vec_u8 failed: ", scratch.error()));
    // The address is kept in Shared, where the host's side can reach it, and falls back to 0 if
    // the result can't be read as an integer.
    shared->inner.scratch = static_cast<std::uint32_t>((*scratch)->Int32Value(context).FromMaybe(0));
  }
  log_elapsed("[pontrel] allocated scratch buffer", start);

  const auto init = typed_function(context, *created, instance->module->interface, "mavik_init", {{}, {}});
  if (!init) return fail("module does not export `mavik_init` (not built with `embedded`?): " + init.error());
  std::fprintf(stderr, "[pontrel] calling mavik_init\n");
  std::expected<v8::Local<v8::Value>, Trap> initialised;
  {
    // Init runs once, so its handle lives only in this block and not in Instance.
    const v8::Global<v8::Function> init_function(isolate, *init);
    const GuestGlCall gl_call(*shared);
    initialised = call_guest(*instance, context, "mavik_init", init_function, {});
  }
  if (!initialised) return fail(failure_text("mavik_init trapped: ", initialised.error()));
  log_elapsed("[pontrel] mavik_init returned", start);

  const auto frame = typed_function(context, *created, instance->module->interface, "mavik_frame", {{}, {I32}});
  if (!frame) return fail("module does not export `mavik_frame`: " + frame.error());
  instance->frame.Reset(isolate, *frame);
  log_elapsed("[pontrel] ready", start);

  for (const CallbackExport& entry : callback_exports()) {
    const auto callback = typed_function(context, *created, instance->module->interface, entry.name, entry.type);
    // A missing export and one of the wrong type are treated alike: the slot stays empty,
    // has_callback says false, and loading goes on.
    if (callback) instance->callbacks[static_cast<std::size_t>(entry.callback)].Reset(isolate, *callback);
  }
  return Game(std::move(instance), std::move(shared), viewport);
}

bool Game::has_callback(Callback callback) const {
  return !instance_->callbacks[static_cast<std::size_t>(callback)].IsEmpty();
}

const std::optional<std::string>& Game::stopped_responding() const { return instance_->stopped; }

std::expected<GuestFrame, std::string> Game::frame() {
  const GuestScope scope(*instance_);
  // Read while the host's GL state is still current; once GuestGlCall has entered, the query would
  // see the guest's viewport.
  const GlViewport host_viewport = read_viewport();
  std::expected<v8::Local<v8::Value>, Trap> result;
  {
    const GuestGlCall gl_call(*shared_);
    // Each frame starts with the host's viewport and known masks and tests.
    reset_state(host_viewport);
    result = call_guest(*instance_, scope.context(), "mavik_frame", instance_->frame, {});
  }
  if (!result) return std::unexpected(failure_text("mavik_frame trapped: ", result.error()));
  // The cast needs an integer result, which holds because load_prepared looked the export up as
  // returning one I32.
  const std::int32_t value = (*result).As<v8::Int32>()->Value();
  // Only a texture the guest created can be its picture: the host never shows one of its own
  // because a guest named it.
  if (value >= 0 && !shared_->inner.gl.textures.contains(static_cast<std::uint32_t>(value))) {
    // If the guest returns 7 but has no texture 7, the frame is treated as if it had returned -1.
    // Negative values skip this test and are passed on as they are.
    return GuestFrame::from_value(-1);
  }
  return GuestFrame::from_value(value);
}

std::expected<bool, std::string> Game::call_callback(Callback callback, std::initializer_list<GuestArg> args) {
  const auto& function = instance_->callbacks[static_cast<std::size_t>(callback)];
  // An absent callback is no error: it gives false without entering the isolate or switching GL
  // state.
  if (function.IsEmpty()) return false;
  const std::string_view name = callback_exports()[static_cast<std::size_t>(callback)].name;
  const GuestScope scope(*instance_);
  std::expected<v8::Local<v8::Value>, Trap> result;
  {
    const GuestGlCall gl_call(*shared_);
    result = call_guest(*instance_, scope.context(), name, function, args);
  }
  if (!result) return std::unexpected(failure_text(std::string(name) + " trapped: ", result.error()));
  return true;
}

std::expected<bool, std::string> Game::resize(Viewport viewport) {
  if (!has_callback(Callback::Resize)) return false;
  viewport = viewport.clamped();
  // An unchanged size isn't sent again, but still counts as handled.
  if (viewport == viewport_) return true;
  const Viewport old = shared_->inner.viewport;
  // The new size is stored before the call, so a guest that asks for canvas_width inside its
  // callback sees the same numbers as its arguments.
  shared_->inner.viewport = viewport;
  const auto called = call_callback(Callback::Resize, {GuestArg::i(static_cast<std::int32_t>(viewport.width)),
                                                       GuestArg::i(static_cast<std::int32_t>(viewport.height)),
                                                       GuestArg::f(viewport.dpi_scale)});
  if (!called) {
    // After a failure the imports report the old size again. viewport_ hasn't changed either, so
    // asking for the same size once more calls the guest again.
    shared_->inner.viewport = old;
    return std::unexpected(called.error());
  }
  viewport_ = viewport;
  return true;
}

// Has the guest allocate a block and copies the bytes into it; the result is plain numbers, so it
// may outlive the handle scope. No terminating zero is added, and the guest must use the length.
// Empty text still makes an allocation call, with length 0.
std::expected<Game::GuestBytes, std::string> Game::allocate_guest_bytes(std::string_view bytes) {
  if (bytes.size() > max_i32_length) return std::unexpected("text payload exceeds the guest ABI's i32 length");
  const auto length = static_cast<std::int32_t>(bytes.size());
  const GuestScope scope(*instance_);
  std::expected<v8::Local<v8::Value>, Trap> allocated;
  {
    const GuestGlCall gl_call(*shared_);
    allocated = call_guest(*instance_, scope.context(), "allocate_vec_u8", instance_->allocate_vec_u8,
                           {GuestArg::i(length)});
  }
  if (!allocated) return std::unexpected(failure_text("allocate_vec_u8 failed: ", allocated.error()));
  const std::int32_t ptr = (*allocated)->Int32Value(scope.context()).FromMaybe(-1);
  // Covers an unreadable result, turned into -1 above, as well as a negative address from the
  // guest.
  if (ptr < 0) return std::unexpected("allocate_vec_u8 returned invalid pointer " + std::to_string(ptr));
  // Taken only after the allocation, which may have grown the memory and moved its buffer. The
  // address comes from the guest, so the whole range is checked before the copy.
  const MemoryView view = memory_view(*shared_);
  if (!view.contains(static_cast<std::uint32_t>(ptr), bytes.size())) {
    return std::unexpected("could not write text into guest memory: out of bounds memory access");
  }
  std::memcpy(view.at(static_cast<std::uint32_t>(ptr)), bytes.data(), bytes.size());
  return GuestBytes{ptr, length};
}

std::expected<bool, std::string> Game::text_input(std::string_view text) {
  // Prefers whole strings and otherwise feeds the key-press callback one character at a time. Only
  // the first way returns true; the second returns false even after delivering, so false doesn't
  // mean the text was lost.
  if (has_callback(Callback::TextInput)) {
    const auto delivered = allocate_guest_bytes(text);
    if (!delivered) return std::unexpected(delivered.error());
    const auto called = call_callback(Callback::TextInput, {GuestArg::i(delivered->ptr), GuestArg::i(delivered->len)});
    if (!called) return std::unexpected(called.error());
    return true;
  }
  if (has_callback(Callback::KeyPress)) {
    std::size_t i = 0;
    // Steps by the decoded length, not by bytes: "aé" is three bytes and makes two calls, with 97
    // and 233. A failed call ends the loop, and the remaining characters aren't sent.
    while (i < text.size()) {
      const auto decoded = kestrin_common::decode_utf8_scalar(text.substr(i));
      i += decoded.length;
      const auto called = call_callback(Callback::KeyPress, {GuestArg::i(static_cast<std::int32_t>(decoded.scalar))});
      if (!called) return std::unexpected(called.error());
    }
  }
  return false;
}

std::expected<bool, std::string> Game::clipboard_paste(std::string_view text) {
  // Tested before allocating, so a guest without the callback isn't made to set aside memory for
  // nothing.
  if (!has_callback(Callback::ClipboardPaste)) return false;
  const auto delivered = allocate_guest_bytes(text);
  if (!delivered) return std::unexpected(delivered.error());
  return call_callback(Callback::ClipboardPaste, {GuestArg::i(delivered->ptr), GuestArg::i(delivered->len)});
}

std::expected<bool, std::string> Game::ime_event(tarnel::event::ImeEvent event) {
  using Ime = tarnel::event::ImeEvent;
  if (std::holds_alternative<Ime::Enabled>(event.value) || std::holds_alternative<Ime::Disabled>(event.value)) {
    const bool enabled = std::holds_alternative<Ime::Enabled>(event.value);
    // Both events share one callback: 1 for enabled, 0 for disabled.
    return call_callback(Callback::ImeEnabled, {GuestArg::i(enabled ? 1 : 0)});
  }
  // Committed text takes the same path as typed text, with the same key-press fallback and the
  // same meaning of the result.
  if (const auto* commit = std::get_if<Ime::Commit>(&event.value)) return text_input(commit->text);
  const auto& preedit = std::get<Ime::Preedit>(event.value);
  if (!has_callback(Callback::ImePreedit)) return false;
  const auto delivered = allocate_guest_bytes(preedit.text);
  if (!delivered) return std::unexpected(delivered.error());
  const auto offset = [](std::size_t v) { return static_cast<std::int32_t>(std::min<std::size_t>(v, max_i32_length)); };
  // A preedit without a cursor sends -1 for both ends, which can't be mistaken for an offset
  // because real ones are capped to the range from 0 to 2147483647.
  const std::int32_t start = preedit.cursor ? offset(preedit.cursor->first) : -1;
  const std::int32_t end = preedit.cursor ? offset(preedit.cursor->second) : -1;
  return call_callback(Callback::ImePreedit, {GuestArg::i(delivered->ptr), GuestArg::i(delivered->len),
                                              GuestArg::i(start), GuestArg::i(end)});
}

// The destructor doesn't do this, so it must be called before the Game is dropped if the guest's
// GL objects are to be deleted.
void Game::shutdown() { release_and_report_guest_objects(shared_->inner); }

// The size at this moment; it rises when the guest grows its memory.
std::uint64_t Game::memory_size_bytes() const { return memory_view(*shared_).size; }

}  // namespace pontrel::kessmir_backend
