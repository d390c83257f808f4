#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pelvar {

// Immutable bytes shared by reference, with an id that is unique in the process. Font files travel as
// blobs: the layout's glyph runs carry them to the painter, which registers each one once by its id.
class Blob {
 public:
  Blob() = default;
  explicit Blob(std::vector<std::uint8_t> bytes);
  // Shares bytes that are already held by reference (an empty handle gives an empty blob).
  explicit Blob(std::shared_ptr<const std::vector<std::uint8_t>> bytes);

  [[nodiscard]] std::span<const std::uint8_t> bytes() const;
  [[nodiscard]] std::uint64_t id() const { return id_; }
  [[nodiscard]] bool empty() const { return bytes().empty(); }
  [[nodiscard]] std::size_t size() const { return bytes().size(); }
  // How many blobs share these bytes (0 for an empty handle).
  [[nodiscard]] long share_count() const { return data_.use_count(); }

  friend bool operator==(const Blob& a, const Blob& b) { return a.id_ == b.id_; }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> data_;
  std::uint64_t id_ = 0;
};

// One font inside a font file: the file's bytes and the face index within it (collections hold several).
struct FontData {
  Blob blob;
  std::uint32_t index = 0;

  friend bool operator==(const FontData& a, const FontData& b) = default;
};

}  // namespace pelvar
