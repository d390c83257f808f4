#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "brastel_traits/shell.h"
#include "zembra/events/form.h"

namespace zembra_native_dom::events {

// One file chosen in a file dialog, as the framework's file object sees it: its name, size,
// modification time, path, MIME type and contents. The contents come from the dialog's result when
// it carried them, otherwise from the file system, read on the thread that asks.
class PathFileData final : public zembra::events::NativeFileData {
 public:
  explicit PathFileData(const brastel_traits::shell::FileDialogFile& file)
      : path_(file.path), contents_(file.contents) {}

  // The last component of the path (bytes that are not UTF-8 become U+FFFD); empty when it has none.
  [[nodiscard]] std::string name() const override;
  // The contents' length when present, else the file's length on disk, 0 when that cannot be read.
  [[nodiscard]] std::uint64_t size() const override;
  // Milliseconds since the Unix epoch; 0 when unknown or before the epoch.
  [[nodiscard]] std::uint64_t last_modified() const override;
  [[nodiscard]] std::string path() const override { return path_; }
  [[nodiscard]] std::string content_type() const override;
  [[nodiscard]] zembra::events::Deferred<std::expected<std::vector<std::uint8_t>, zembra::events::FileError>>
  read_bytes() const override;
  [[nodiscard]] zembra::events::OnceStream<std::expected<std::vector<std::uint8_t>, zembra::events::FileError>>
  byte_stream() const override;
  [[nodiscard]] zembra::events::Deferred<std::expected<std::string, zembra::events::FileError>> read_string()
      const override;

 private:
  std::string path_;
  brastel_traits::net::SharedBytes contents_;
};

// The MIME type of a file name's extension (compared after ASCII lower-casing): images, PDF, plain
// text, CSV, JSON and ZIP; "application/octet-stream" for every other or no extension.
[[nodiscard]] std::string_view content_type_of_name(std::string_view name);

}  // namespace zembra_native_dom::events
