/*
 * Turns the KESTRIN_WASM_ENGINE setting into a RuntimeKind: configured_runtime_kind reads the
 * environment and hands the text to parse_runtime_kind, which normalizes it before comparing and
 * puts the normalized name in its error.
 */
#include "pontrel/runtime_kind.h"

#include <cstdlib>

#include "kestrin_common/utf8.h"
#include "kestrin_common/white_space.h"
#include "pontrel/environment.h"

namespace pontrel {

std::expected<RuntimeKind, std::string> configured_runtime_kind() {
  constexpr std::string_view variable = "KESTRIN_WASM_ENGINE";
  const char* value = std::getenv(variable.data());
  // Only an absent variable takes the default; one set to an empty text goes on to the parser and
  // fails there.
  if (!value) return RuntimeKind::Kessmir;
  if (!kestrin_common::is_valid_utf8(value)) {
    return std::unexpected("could not read " + std::string(variable) + ": environment variable was not valid unicode");
  }
  return parse_runtime_kind(value);
}

std::expected<RuntimeKind, std::string> parse_runtime_kind(std::string_view text) {
  const std::string name = normalized_setting(text);
  if (name == "kessmir") return RuntimeKind::Kessmir;
  return std::unexpected("unsupported WebAssembly engine `" + name + "` in this build");
}

std::string_view display(RuntimeKind kind) {
  switch (kind) {
    case RuntimeKind::Kessmir: return "kessmir";
  }
  return "kessmir";
}

}  // namespace pontrel
