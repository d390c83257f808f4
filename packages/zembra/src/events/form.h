#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zembra/events/deferred.h"
#include "zembra/events/event_data.h"

namespace zembra::events {

// Why a chosen file could not be read.
struct FileError {
  std::string message;
};

// One chosen file as the platform knows it (the document bridge implements this over the file
// dialog's result).
class NativeFileData {
 public:
  virtual ~NativeFileData() = default;
  [[nodiscard]] virtual std::string name() const = 0;
  [[nodiscard]] virtual std::uint64_t size() const = 0;
  // Milliseconds since the Unix epoch.
  [[nodiscard]] virtual std::uint64_t last_modified() const = 0;
  [[nodiscard]] virtual std::string path() const = 0;
  [[nodiscard]] virtual std::string content_type() const = 0;
  [[nodiscard]] virtual Deferred<std::expected<std::vector<std::uint8_t>, FileError>> read_bytes() const = 0;
  [[nodiscard]] virtual OnceStream<std::expected<std::vector<std::uint8_t>, FileError>> byte_stream() const = 0;
  [[nodiscard]] virtual Deferred<std::expected<std::string, FileError>> read_string() const = 0;
  // The object itself, for downcasting to the platform's type.
  [[nodiscard]] const NativeFileData& inner() const noexcept { return *this; }
};

// The framework's file object: a shared, copyable view of one chosen file.
class FileData {
 public:
  explicit FileData(std::shared_ptr<const NativeFileData> native) : native_(std::move(native)) {}

  [[nodiscard]] std::string name() const { return native_->name(); }
  [[nodiscard]] std::uint64_t size() const { return native_->size(); }
  [[nodiscard]] std::uint64_t last_modified() const { return native_->last_modified(); }
  [[nodiscard]] std::string path() const { return native_->path(); }
  [[nodiscard]] std::string content_type() const { return native_->content_type(); }
  [[nodiscard]] auto read_bytes() const { return native_->read_bytes(); }
  [[nodiscard]] auto byte_stream() const { return native_->byte_stream(); }
  [[nodiscard]] auto read_string() const { return native_->read_string(); }
  [[nodiscard]] const NativeFileData& inner() const noexcept { return *native_; }

 private:
  std::shared_ptr<const NativeFileData> native_;
};

// A form control's value as submitted.
struct FormValue {
  std::string text;
  friend bool operator==(const FormValue&, const FormValue&) = default;
};

// input, change and submit: the control's value, a form's submitted entries (name and value, in
// entry order) and a file input's chosen files.
class FormData : public EventData {
 public:
  [[nodiscard]] virtual std::string value() const = 0;
  [[nodiscard]] virtual std::vector<std::pair<std::string, FormValue>> values() const = 0;
  [[nodiscard]] virtual bool valid() const = 0;
  [[nodiscard]] virtual std::vector<FileData> files() const = 0;
};

}  // namespace zembra::events
