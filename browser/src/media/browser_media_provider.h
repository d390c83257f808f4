#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brastel_traits/net.h"
#include "kestrin_browser/library/browser_library.h"
#include "kestrin_common/bytes.h"
#include "sarvo/runtime.h"
#include "sarvo/task.h"

// The chrome document's network provider: its built-in images, and the icons and covers that the
// signed catalog vouches for, verified by size and SHA-256 and cached on disk under their digest.
namespace kestrin_browser::media {

using brastel_traits::net::SharedBytes;

// What the catalog published about one image: its digest (64 lowercase hexadecimal characters) and
// its length.
struct TrustedMedia {
  std::string sha256_hex;
  std::uint64_t size_bytes = 0;
  bool operator==(const TrustedMedia&) const = default;
};

// A built-in asset: its URL and its bytes, compiled into the program.
struct BuiltinAsset {
  std::string url;
  std::span<const std::uint8_t> bytes;
};

class EarlyImageDecodes;

// Answers "kestrin://assets/..." at once from memory; answers a registered icon or cover from the
// media cache or one download shared by every request waiting for it; answers nothing else. Copies
// copy the folder path and share the registry, the pending requests and the HTTP client. Usable from
// any thread.
class BrowserMediaProvider final : public brastel_traits::net::NetProvider {
 public:
  // Fetch tasks run on `runtime`. The registry starts empty. A built-in image that `early_decodes`
  // started decoding is answered with its decoded image next to its bytes.
  BrowserMediaProvider(sarvo::Handle runtime, std::filesystem::path cache_dir, std::vector<BuiltinAsset> builtin_assets,
                       std::shared_ptr<const EarlyImageDecodes> early_decodes = nullptr);

  [[nodiscard]] const std::filesystem::path& cache_dir() const { return cache_dir_; }

  // Replaces the registry with the icons and covers of the library's catalog entries, in library
  // order (a later entry's image of the same URL wins).
  void register_library(const library::BrowserLibrary& library) const;
  // The registry's entry for the URL.
  [[nodiscard]] std::optional<TrustedMedia> trusted(std::string_view url) const;

  // Starts or joins the loading of the request's URL; the handler's bytes() is called at most once,
  // on the calling thread for a built-in asset, on a runtime worker otherwise.
  void fetch(std::size_t document_id, brastel_traits::net::Request request,
             std::unique_ptr<brastel_traits::net::NetHandler> handler) override;

  // Hands the result to every handler waiting for the URL, in arrival order; with no bytes they
  // are dropped unanswered.
  void complete(const std::string& url, const std::optional<SharedBytes>& bytes) const;

  // The verified bytes of one image: the cached file when it is still valid, else a download that
  // is then cached. Nothing when the download fails or does not match.
  [[nodiscard]] sarvo::Task<std::optional<SharedBytes>> load(std::string url, TrustedMedia trusted) const;

 private:
  struct Shared;
  sarvo::Task<void> fetch_task(std::string url, TrustedMedia trusted) const;
  [[nodiscard]] sarvo::Task<std::optional<SharedBytes>> download(const std::string& url, const TrustedMedia& trusted) const;

  std::filesystem::path cache_dir_;
  std::shared_ptr<Shared> shared_;
};

// Whether the SHA-256 of the bytes, in hexadecimal, equals the expected text ignoring ASCII case.
[[nodiscard]] bool digest_matches(kestrin_common::ByteView bytes, std::string_view expected_hex);

// Writes the bytes to `path` through the sibling temporary file "<path>.part-<process id>", flushed
// to stable storage, then renamed into place; when a file with these bytes already exists at `path`
// it is kept and the temporary file removed (a file of other content there is replaced). A failed write leaves neither file. The error is the operating
// system's text ("background task failed" when a blocking job could not run to its end).
[[nodiscard]] sarvo::Task<std::expected<void, std::string>> write_cached_media(std::filesystem::path path,
                                                                               SharedBytes bytes);

// The sibling temporary file of a cached image.
[[nodiscard]] std::filesystem::path media_temporary_path(const std::filesystem::path& path);

// Removes the temporary files "<digest>.part-<pid>" that processes which no longer exist left in
// the folder (killed between writing and renaming); the number removed. Temporaries of running
// processes may be mid-write and stay.
std::size_t remove_stale_media_temporaries(const std::filesystem::path& folder);

}  // namespace kestrin_browser::media
