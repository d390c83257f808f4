#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a WebAssembly module imports and exports, read from its binary sections. The engine neither
// type-checks host imports nor exposes export signatures, so the link and signature errors are
// produced from this description.
namespace pontrel::kessmir_backend {

enum class ValType : std::uint8_t { I32, I64, F32, F64, V128, FuncRef, ExternRef };

struct FuncType {
  std::vector<ValType> params;
  std::vector<ValType> results;
  friend bool operator==(const FuncType&, const FuncType&) = default;
};

enum class ExternKind : std::uint8_t { Function, Table, Memory, Global, Tag };

struct ModuleImport {
  std::string module;
  std::string name;
  ExternKind kind;
  FuncType type;  // functions only
};

struct ModuleExport {
  std::string name;
  ExternKind kind;
  FuncType type;  // functions only
};

struct ModuleInterface {
  std::vector<ModuleImport> imports;
  std::vector<ModuleExport> exports;

  [[nodiscard]] const ModuleExport* find_export(std::string_view name) const;
};

// Reads the type, import, function and export sections; every other section is skipped. Bytes the
// engine has already validated always read; anything else gives a description of the problem.
[[nodiscard]] std::expected<ModuleInterface, std::string> read_module_interface(std::span<const std::uint8_t> bytes);

// "(i32, f32) -> i32", "() -> ()".
[[nodiscard]] std::string describe(const FuncType& type);
[[nodiscard]] std::string_view describe(ValType type);
[[nodiscard]] std::string_view describe(ExternKind kind);

}  // namespace pontrel::kessmir_backend
