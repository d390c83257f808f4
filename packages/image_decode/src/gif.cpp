// GIF through giflib, read record by record up to the first image so that an animation's later frames
// are never decoded. The frame is drawn onto a transparent canvas of the logical screen's size.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "image_decode/decoders.h"

namespace image_decode::detail {
namespace {

// Input cursor handed to giflib as its user data. offset never passes bytes.size(), so the
// subtraction in read_from_memory cannot wrap.
struct MemoryReader {
  Bytes bytes;
  std::size_t offset = 0;
};

int read_from_memory(GifFileType* file, GifByteType* buffer, int length) {
  auto* reader = static_cast<MemoryReader*>(file->UserData);
  // A negative length would turn into a huge size_t, so it counts as zero.
  const std::size_t wanted = length < 0 ? 0 : static_cast<std::size_t>(length);
  const std::size_t count = std::min(wanted, reader->bytes.size() - reader->offset);
  std::memcpy(buffer, reader->bytes.data() + reader->offset, count);
  reader->offset += count;
  // A count below the requested length is how giflib learns that the input has ended.
  return static_cast<int>(count);
}

// Owns the giflib handle for one decode and closes it on every return path. giflib keeps a pointer
// to reader, so the object must stay in place; a copy would also close the handle twice.
struct GifFile {
  MemoryReader reader;
  GifFileType* file = nullptr;
  explicit GifFile(Bytes bytes) : reader{bytes} {
    int error = 0;
    file = DGifOpen(&reader, read_from_memory, &error);
  }
  ~GifFile() {
    if (file != nullptr) {
      int error = 0;
      DGifCloseFile(file, &error);
    }
  }
  GifFile(const GifFile&) = delete;
  GifFile& operator=(const GifFile&) = delete;
};

ImageSize canvas_size(const GifFileType* file) {
  return {static_cast<std::uint32_t>(std::max(0, file->SWidth)), static_cast<std::uint32_t>(std::max(0, file->SHeight))};
}

// The transparent colour index of a graphic control extension, or -1.
int transparent_index(GifFileType* file) {
  GifByteType* extension = nullptr;
  int code = 0;
  int transparent = -1;
  // -2 marks a read failure, distinct from -1 for an extension without a transparent colour.
  if (DGifGetExtension(file, &code, &extension) == GIF_ERROR) return -2;
  // Sub-blocks are read until none is left, even after the index is found, so that the next record
  // starts at the right place.
  while (extension != nullptr) {
    // Byte 0 is the block's length and the data follows: flags in byte 1, the colour index in byte
    // 4. The length test therefore guards the read of byte 4, and the lowest flag bit says whether
    // the index applies.
    if (code == GRAPHICS_EXT_FUNC_CODE && extension[0] >= 4 && (extension[1] & 0x01) != 0) {
      transparent = extension[4];
    }
    if (DGifGetExtensionNext(file, &extension) == GIF_ERROR) return -2;
  }
  return transparent;
}

}  // namespace

std::expected<ImageSize, DecodeError> gif_size(Bytes bytes) {
  GifFile gif(bytes);
  if (gif.file == nullptr) return std::unexpected(DecodeError::Corrupt);
  return canvas_size(gif.file);
}

std::expected<Image, DecodeError> gif_decode(Bytes bytes, const Limits& limits) {
  GifFile gif(bytes);
  if (gif.file == nullptr) return std::unexpected(DecodeError::Corrupt);
  GifFileType* file = gif.file;
  const ImageSize size = canvas_size(file);
  // Must come before blank_image, which allocates four bytes per canvas pixel.
  if (auto ok = check_limits(size, limits); !ok) return std::unexpected(ok.error());

  int transparent = -1;
  for (;;) {
    GifRecordType record{};
    if (DGifGetRecordType(file, &record) == GIF_ERROR) return std::unexpected(DecodeError::Corrupt);
    if (record == TERMINATE_RECORD_TYPE) return std::unexpected(DecodeError::Corrupt);
    if (record == EXTENSION_RECORD_TYPE) {
      const int index = transparent_index(file);
      if (index == -2) return std::unexpected(DecodeError::Corrupt);
      // Only a real index replaces the stored one, so a comment extension between the graphic
      // control and its image does not clear it.
      if (index >= 0) transparent = index;
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(file) == GIF_ERROR) return std::unexpected(DecodeError::Corrupt);
    const GifImageDesc& desc = file->Image;
    // The frame's own colour table takes precedence over the global one.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : file->SColorMap;
    if (map == nullptr || desc.Width <= 0 || desc.Height <= 0) {
      return std::unexpected(DecodeError::Corrupt);
    }
    // The frame has its own size, separate from the canvas checked above, and it sets the length
    // of the line buffer and the number of rows read.
    if (std::uint64_t(desc.Width) > limits.max_side || std::uint64_t(desc.Height) > limits.max_side) {
      return std::unexpected(DecodeError::TooLarge);
    }
    Image out = blank_image(size);
    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    // Interlaced images store rows in four passes: every 8th from 0, every 8th from 4, every 4th from
    // 2, every 2nd from 1.
    static constexpr int pass_start[] = {0, 4, 2, 1};
    // For a height of 10 the passes deliver rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    static constexpr int pass_step[] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = desc.Interlace ? pass_start[pass] : 0;
      const int step = desc.Interlace ? pass_step[pass] : 1;
      for (int row = start; row < desc.Height; row += step) {
        // Rows outside the canvas must still be read, because the lines come in sequence and
        // skipping one would shift those after it.
        if (DGifGetLine(file, line.data(), desc.Width) == GIF_ERROR) return std::unexpected(DecodeError::Corrupt);
        const long y = long{desc.Top} + row;
        if (y < 0 || y >= long{size.height}) continue;
        for (int column = 0; column < desc.Width; ++column) {
          const long x = long{desc.Left} + column;
          const int index = line[static_cast<std::size_t>(column)];
          // A skipped pixel keeps the canvas's transparent zeros. The ColorCount test stops an
          // index beyond a short colour table from reading past its end.
          if (x < 0 || x >= long{size.width} || index == transparent || index >= map->ColorCount) continue;
          // On a canvas 5 wide, x = 2 and y = 1 give byte offset (1 * 5 + 2) * 4 = 28.
          std::uint8_t* pixel = out.rgba.data() + (static_cast<std::size_t>(y) * size.width + static_cast<std::size_t>(x)) * 4;
          const GifColorType& colour = map->Colors[index];
          pixel[0] = colour.Red;
          pixel[1] = colour.Green;
          pixel[2] = colour.Blue;
          pixel[3] = 255;
        }
      }
    }
    return out;
  }
}

}  // namespace image_decode::detail
