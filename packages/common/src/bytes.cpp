/*
 * Formats one byte for error texts, going through unsigned char so that bytes above 0x7F print as
 * two hex digits.
 */
#include "kestrin_common/bytes.h"

#include <cstdio>

namespace kestrin_common {

std::string describe_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // A space is shown as 0x20, since it would be hard to see between quotes.
  if (byte >= 0x21 && byte < 0x7F) return std::string("character '") + c + "'";
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02x", byte);
  return std::string("byte ") + buffer;
}

}  // namespace kestrin_common
