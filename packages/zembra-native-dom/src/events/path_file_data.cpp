/*
 * Answers a framework handler's questions about one chosen file, from its path and, when the
 * dialog supplied them, its bytes. Name and MIME type come from the path text alone, without
 * touching the disk. Size and reads prefer the supplied bytes and fall back to the file system,
 * while the modification time is asked of the file system in either case. Reads are deferred, and
 * both the byte stream and the string reader deliver the whole file in one piece.
 */
#include "zembra_native_dom/events/path_file_data.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "kestrin_common/utf8.h"

namespace zembra_native_dom::events {
namespace {

using zembra::events::FileError;
using Bytes = std::vector<std::uint8_t>;

struct MimeType {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array<MimeType, 11> mime_types{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"pdf", "application/pdf"},
    {"txt", "text/plain"},
    {"csv", "text/csv"},
    {"json", "application/json"},
    {"zip", "application/zip"},
}};

constexpr std::string_view octet_stream = "application/octet-stream";

// Trailing slashes are dropped first, so "/a/b//" gives "b", and "///" shrinks to "/" and gives an
// empty name. The result is a view into the argument and must not outlive it.
std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/" || path == "." || path == ".." || path.empty()) return {};
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name == ".." ? std::string_view{} : name;
}

std::expected<Bytes, FileError> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(FileError{path + ": " + std::strerror(errno)});
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(FileError{path + ": read failed"});
  return bytes;
}

}  // namespace

// Only the text after the last dot counts: "photo.PNG" gives "png" and thus image/png, while
// "a.tar.gz" gives "gz", which is not in the table. A name ending in a dot has an empty extension
// and matches nothing. The returned view points at constant text, so it stays valid after the name
// is gone.
std::string_view content_type_of_name(std::string_view name) {
  const auto dot = name.rfind('.');
  // No dot, or only a leading one (".bashrc"): no extension.
  if (dot == std::string_view::npos || dot == 0) return octet_stream;
  const std::string_view extension = name.substr(dot + 1);
  if (!kestrin_common::is_valid_utf8(extension)) return octet_stream;
  std::string lower(extension);
  // Only A to Z are changed, so the result does not depend on the process locale.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const MimeType& entry : mime_types) {
    if (entry.extension == lower) return entry.type;
  }
  return octet_stream;
}

std::string PathFileData::name() const { return kestrin_common::utf8_lossy(last_component(path_)); }

std::uint64_t PathFileData::size() const {
  if (contents_) return contents_->size();
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

std::uint64_t PathFileData::last_modified() const {
  struct stat info {};
  // A negative time is turned away before the casts below, which would make it a huge unsigned
  // number.
  if (::stat(path_.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return 0;
  // Whole seconds and the nanosecond remainder are joined and cut to milliseconds: 12 s and
  // 345,678,901 ns give 12,345.
  return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

std::string PathFileData::content_type() const { return std::string(content_type_of_name(last_component(path_))); }

zembra::events::Deferred<std::expected<Bytes, FileError>> PathFileData::read_bytes() const {
  // Path and contents are captured by copy, so the read can run after this object is destroyed.
  return zembra::events::Deferred<std::expected<Bytes, FileError>>(
      [path = path_, contents = contents_]() -> std::expected<Bytes, FileError> {
        // The caller gets its own copy, since the supplied bytes are shared.
        if (contents) return Bytes(*contents);
        return read_file(path);
      });
}

zembra::events::OnceStream<std::expected<Bytes, FileError>> PathFileData::byte_stream() const {
  return zembra::events::OnceStream<std::expected<Bytes, FileError>>(read_bytes());
}

zembra::events::Deferred<std::expected<std::string, FileError>> PathFileData::read_string() const {
  return zembra::events::Deferred<std::expected<std::string, FileError>>(
      [path = path_, contents = contents_]() -> std::expected<std::string, FileError> {
        std::expected<Bytes, FileError> bytes = contents ? std::expected<Bytes, FileError>(*contents) : read_file(path);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        std::string text(bytes->begin(), bytes->end());
        // Invalid UTF-8 is an error here, whereas name() replaces the bad bytes, so file contents
        // are never altered silently.
        if (!kestrin_common::is_valid_utf8(text)) return std::unexpected(FileError{path + ": stream did not contain valid UTF-8"});
        return text;
      });
}

}  // namespace zembra_native_dom::events
