#pragma once

// The framework's error value, returned by its loading functions.

#include <string>
#include <variant>

#include "tarnel/fs.h"
#include "tarnel/graphics/types.h"

namespace orvale::error {

struct FontError {
  std::string message;
};

struct FileError {
  tarnel::fs::Error kind;
  std::string path;
};

struct ShaderError {
  tarnel::graphics::ShaderError error;
};

// The picture decoder's error.
struct ImageError {
  std::string message;
};

struct UnknownError {
  std::string message;
};

using Error = std::variant<FontError, FileError, ShaderError, ImageError, UnknownError>;

// The variant's name followed by what it carries, for diagnostics.
[[nodiscard]] std::string to_string(const Error& error);

}  // namespace orvale::error
