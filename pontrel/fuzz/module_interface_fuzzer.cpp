// Arbitrary bytes as a WebAssembly module through the reader of its type, import, function and
// export sections: every export it lists is found by name, and every signature can be described.
#include <cstddef>
#include <cstdint>
#include <span>

#include "kestrin_common/fatal.h"
#include "pontrel/kessmir_backend/module_interface.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pontrel::kessmir_backend;
  const auto interface = read_module_interface(std::span<const std::uint8_t>(data, size));
  if (!interface) return 0;
  for (const auto& import : interface->imports) {
    (void)describe(import.kind);
    (void)describe(import.type);
  }
  for (const auto& entry : interface->exports) {
    if (!interface->find_export(entry.name)) kestrin_common::fatal("an export is not found by its name");
    (void)describe(entry.kind);
    (void)describe(entry.type);
  }
  return 0;
}
