#include "pontrel/guest_engine.h"

#include <dlfcn.h>

#include <atomic>
#include <string_view>
#include <filesystem>
#include <system_error>

// Defined where the engine is linked into the program (`pontrel_kessmir`), null elsewhere.
extern "C" pontrel::GuestEngine* pontrel_linked_guest_engine() __attribute__((weak));

namespace pontrel {

namespace {

namespace fs = std::filesystem;

std::atomic<GuestEngine*> ready_engine{nullptr};

// The engine's library beside the running program, whatever the command line or the
// environment say.
std::expected<fs::path, std::string> library_path() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("the program's own path is unknown: " + error.message());
  return program.parent_path() / guest_engine_library_name;
}

std::expected<GuestEngine*, std::string> load_engine() {
  if (pontrel_linked_guest_engine != nullptr) return pontrel_linked_guest_engine();
  const auto path = library_path();
  if (!path) return std::unexpected("could not load the guest engine: " + path.error());
  const auto failed = [&path](std::string_view why) {
    return std::unexpected("could not load the guest engine " + path->string() + ": " + std::string(why));
  };
  // Never closed: V8 cannot be torn down, and guests' code may still run.
  void* const library = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // The loader's reason, without the path it starts with.
    std::string_view reason = dlerror();
    if (const std::string prefix = path->string() + ": "; reason.starts_with(prefix)) reason.remove_prefix(prefix.size());
    return failed(reason);
  }
  const auto entry = reinterpret_cast<decltype(&pontrel_kessmir_guest_engine)>(
      dlsym(library, "pontrel_kessmir_guest_engine"));
  if (entry == nullptr) return failed("it has no entry point");
  GuestEngine* const engine = entry(guest_engine_interface_version);
  if (engine == nullptr) return failed("it was built for another version of the program");
  return engine;
}

}  // namespace

std::expected<GuestEngine*, std::string> guest_engine() {
  // Made by the first caller; the others wait for it.
  static const std::expected<GuestEngine*, std::string> engine = [] {
    auto loaded = load_engine();
    if (loaded) ready_engine.store(*loaded, std::memory_order_release);
    return loaded;
  }();
  return engine;
}

GuestEngine* loaded_guest_engine() { return ready_engine.load(std::memory_order_acquire); }

}  // namespace pontrel
