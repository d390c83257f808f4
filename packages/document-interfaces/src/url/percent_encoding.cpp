/*
 * Escapes text for the parts of a URL and for form data, and reverses it. in_percent_encode_set
 * decides on one byte, percent_encode_append applies that to a text, and percent_encode and the
 * form serializer build on that loop. Nothing is kept between calls. All work is on bytes, so a
 * UTF-8 character of two bytes becomes two escapes.
 */
#include "brastel_traits/url/percent_encoding.h"

namespace brastel_traits::url {
namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool contains(std::string_view chars, unsigned char byte) { return chars.find(static_cast<char>(byte)) != std::string_view::npos; }

}  // namespace

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set) noexcept {
  // Settles control and non-ASCII bytes for every set, so the lists below hold printable
  // characters. "%" is listed just for Component and FormUrlencoded; the other sets leave existing
  // escapes as they are.
  if (byte < 0x20 || byte > 0x7E) return true;
  switch (set) {
    case PercentEncodeSet::C0Control:
      return false;
    case PercentEncodeSet::Fragment:
      return contains(" \"<>`", byte);
    case PercentEncodeSet::Query:
      return contains(" \"#<>", byte);
    case PercentEncodeSet::SpecialQuery:
      return contains(" \"#<>'", byte);
    case PercentEncodeSet::Path:
      return contains(" \"#<>?`{}", byte);
    case PercentEncodeSet::Userinfo:
      return contains(" \"#<>?`{}/:;=@[\\]^|", byte);
    case PercentEncodeSet::Component:
      return contains(" \"#<>?`{}/:;=@[\\]^|$%&+,", byte);
    case PercentEncodeSet::FormUrlencoded:
      return contains(" \"#<>?`{}/:;=@[\\]^|$%&+,!'()~", byte);
  }
  return true;
}

void percent_encode_append(std::string& out, std::string_view text, PercentEncodeSet set, bool space_as_plus) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Tested before the set, which may hold the space too and would give "%20".
    if (space_as_plus && byte == ' ') {
      out.push_back('+');
    } else if (in_percent_encode_set(byte, set)) {
      out.push_back('%');
      out.push_back(hex_digits[byte >> 4]);
      out.push_back(hex_digits[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
}

std::string percent_encode(std::string_view text, PercentEncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(text.size());
  percent_encode_append(out, text, set, space_as_plus);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // One pass, so "%2541" gives "%41". A cut-off escape such as "%4" is copied.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // A written pair holds at least "=", so out is empty only before the first. The pair "a b",
    // "1&2" gives "a+b=1%262".
    if (!out.empty()) out.push_back('&');
    percent_encode_append(out, name, PercentEncodeSet::FormUrlencoded, true);
    out.push_back('=');
    percent_encode_append(out, value, PercentEncodeSet::FormUrlencoded, true);
  }
  return out;
}

}  // namespace brastel_traits::url
