/*
 * Turns an error value into diagnostic text by visiting the variant.
 */
#include "orvale/error.h"

namespace orvale::error {

std::string to_string(const Error& error) {
  // The visit needs an overload for each alternative, so a type added to the variant stops this
  // from compiling until it has its own text here.
  struct Text {
    std::string operator()(const FontError& e) const { return "FontError(" + e.message + ")"; }
    std::string operator()(const FileError& e) const {
      return "FileError { kind: " + tarnel::fs::to_string(e.kind) + ", path: " + e.path + " }";
    }
    std::string operator()(const ShaderError& e) const {
      return "ShaderError(" + tarnel::graphics::to_string(e.error) + ")";
    }
    std::string operator()(const ImageError& e) const { return "ImageError(" + e.message + ")"; }
    std::string operator()(const UnknownError& e) const { return "UnknownError(" + e.message + ")"; }
  };
  return std::visit(Text{}, error);
}

}  // namespace orvale::error
