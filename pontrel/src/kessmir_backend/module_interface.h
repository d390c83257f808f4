#pragma once

#include <cstdint>
#include <expected>
#include <functional>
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

// The module without the exports for which `kept` is false, or nothing when it has none of those
// or when its sections or exports are such that the engine would refuse the module (it is then
// left to the engine as it is). The engine builds an object for every export at each
// instantiation, which for thousands of exports takes longer than the rest of the start; a guest
// cannot tell its exports are gone, and its functions, tables and code stay as they were.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> without_unread_exports(
    std::span<const std::uint8_t> bytes, const std::function<bool(std::string_view)>& kept);

// The same as a plan over the bytes: the export section's place and the section that replaces it.
struct ExportTrim {
  std::size_t start = 0, end = 0;  // the whole old section, its id and size included
  std::vector<std::uint8_t> section;

  // The trimmed module in new memory.
  [[nodiscard]] std::vector<std::uint8_t> applied(std::span<const std::uint8_t> bytes) const;
  // The trimmed module in the bytes' own memory (a large module's fresh copy costs a page fault
  // for every 4 KiB); answers its length.
  std::size_t apply_in_place(std::span<std::uint8_t> bytes) const;
};
[[nodiscard]] std::optional<ExportTrim> plan_export_trim(std::span<const std::uint8_t> bytes,
                                                         const std::function<bool(std::string_view)>& kept);

// "(i32, f32) -> i32", "() -> ()".
[[nodiscard]] std::string describe(const FuncType& type);
[[nodiscard]] std::string_view describe(ValType type);
[[nodiscard]] std::string_view describe(ExternKind kind);

}  // namespace pontrel::kessmir_backend
