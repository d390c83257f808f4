#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrin_common {

// The sibling file an atomic replacement writes first: the target with its extension replaced by
// "tmp-" and the decimal process id ("catalog.json" becomes "catalog.tmp-4242"). The name carries the
// process id so that two processes sharing a folder never write the same temporary file.
[[nodiscard]] std::filesystem::path sibling_temporary_path(const std::filesystem::path& target);

struct AtomicReplaceError {
  enum class Step { CreateFolder, WriteTemporary, Rename };
  Step step;
  std::filesystem::path path;  // the folder, the temporary file or the target, by step
  std::string message;         // the operating system's text
};

// Replaces `target` with `bytes` so that readers see either the old file or the whole new one:
// creates the parent folder and its missing ancestors ("." when the target has no parent), writes the
// sibling temporary file (created or truncated), then renames it over the target in one step.
// Nothing is flushed to stable storage; a temporary file left behind by a failure is not removed.
[[nodiscard]] std::expected<void, AtomicReplaceError> atomic_replace(const std::filesystem::path& target,
                                                                     std::string_view bytes);

}  // namespace kestrin_common
