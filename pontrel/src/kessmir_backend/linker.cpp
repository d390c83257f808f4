/*
 * Collects the host's import tables by module and name, then tests a guest module's imports
 * against them. The map keeps pointers to the table entries, not copies, so the tables must
 * outlive the linker. Registration has to come before the check, which stops at the first import
 * that fails.
 */
#include "pontrel/kessmir_backend/linker.h"

#include "kestrin_common/fatal.h"
#include "pontrel/kessmir_backend/import_tables.h"

namespace pontrel::kessmir_backend {

namespace {

constexpr std::string_view env_module = "env";

std::string key(std::string_view module, std::string_view name) {
  std::string k(module);
  // The zero byte marks where the module ends; without it "a" + "bc" and "ab" + "c" would give the
  // same key.
  k += '\0';
  k += name;
  return k;
}

}  // namespace

void Linker::define(std::string_view module, const HostImport& import) {
  if (!definitions_.emplace(key(module, import.name), &import).second) {
    kestrin_common::fatal("failed to define import " + std::string(module) + "::" + std::string(import.name) +
                          ": duplicate definition");
  }
}

const HostImport* Linker::find(std::string_view module, std::string_view name) const {
  const auto found = definitions_.find(key(module, name));
  return found == definitions_.end() ? nullptr : found->second;
}

std::expected<void, std::string> Linker::check(const ModuleInterface& module) const {
  for (const ModuleImport& import : module.imports) {
    const std::string name = "`" + import.module + "::" + import.name + "`";
    const HostImport* host = find(import.module, import.name);
    // A memory, table or global import is refused even when a host function has its name.
    if (!host || import.kind != ExternKind::Function) {
      return std::unexpected("unknown import: " + name + " (" + std::string(describe(import.kind)) +
                             ") has not been defined");
    }
    if (host->type() != import.type) {
      return std::unexpected("incompatible import type for " + name + ": the module expects " + describe(import.type) +
                             ", the host defines " + describe(host->type()));
    }
  }
  return {};
}

void register_gl(Linker& linker) {
  // Both tables share one module name, so a name in both counts as a duplicate.
  for (const HostImport& import : gl_imports()) linker.define(env_module, import);
}

void register_environment(Linker& linker) {
  for (const HostImport& import : environment_imports()) linker.define(env_module, import);
}

}  // namespace pontrel::kessmir_backend
