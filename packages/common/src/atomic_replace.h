#pragma once

#include <cstddef>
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

// Whether `file` is the temporary file of an atomic replacement that will never be renamed: its
// extension is "tmp-" and the decimal id of a process other than this one that no longer exists
// (killed between writing and renaming). No later process writes that name again, so it would stay
// for good. Temporaries of this process and of running processes may be mid-write: they are not stale.
[[nodiscard]] bool is_stale_temporary(const std::filesystem::path& file);

// Removes the stale temporaries (above) in `folder`, not below it; with a `stem`, only those of the
// targets with that stem ("catalog" for catalog.json). For the next start after a crash. A missing
// folder or a file that cannot be removed is skipped (it stays for the next start). Returns the
// number removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder, std::string_view stem = {});

}  // namespace kestrin_common
