#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pontrel/kessmir_backend/host_import.h"
#include "pontrel/kessmir_backend/module_interface.h"

namespace pontrel::kessmir_backend {

// The host functions offered to one guest instance, by module and import name.
class Linker {
 public:
  // A second definition of a name stops the program ("failed to define import {}::{}: {}").
  void define(std::string_view module, const HostImport& import);

  [[nodiscard]] const HostImport* find(std::string_view module, std::string_view name) const;

  // Every import of the module must be a host function defined here with the same type; the
  // engine itself would accept a mismatched host function and call it with the wrong arguments.
  [[nodiscard]] std::expected<void, std::string> check(const ModuleInterface& module) const;

 private:
  std::unordered_map<std::string, const HostImport*> definitions_;
};

// The 112 GL imports, then the 41 environment imports, all under module "env".
void register_gl(Linker& linker);
void register_environment(Linker& linker);

}  // namespace pontrel::kessmir_backend
