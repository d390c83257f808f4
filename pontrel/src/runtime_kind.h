#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pontrel {

// The WebAssembly engines built into the system: only Kessmir.
enum class RuntimeKind { Kessmir };

// KESTRIN_WASM_ENGINE: absent selects Kessmir; otherwise it must name it.
[[nodiscard]] std::expected<RuntimeKind, std::string> configured_runtime_kind();
// Trimmed and ASCII-lower-cased, the text must be "kessmir".
[[nodiscard]] std::expected<RuntimeKind, std::string> parse_runtime_kind(std::string_view text);
// "kessmir".
[[nodiscard]] std::string_view display(RuntimeKind kind);

}  // namespace pontrel
