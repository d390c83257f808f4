/*
 * Turns typed text into the start page or one experience, and back into text. from_str trims and
 * recognises the two forms, then leaves the id to experience(), the one function that builds an
 * Experience value, so the identifier rule holds for whatever to_string prints. A refusal carries
 * the rejected text, which diagnostic_text quotes.
 */
#include "kestrin_browser/address/kestrin_address.h"

#include <cstdio>

#include "kestrin_browser/identifier.h"
#include "kestrin_common/ascii.h"
#include "kestrin_common/white_space.h"

namespace kestrin_browser::address {

namespace {

constexpr std::string_view start_text = "kestrin://start";
constexpr std::string_view experience_prefix = "kestrin://experience/";

}  // namespace

std::string diagnostic_text(const AddressError& error) {
  std::string out = "AddressError(\"";
  for (const char c : error.text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u{%x}", byte);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\")";
}

std::expected<KestrinAddress, AddressError> KestrinAddress::experience(std::string id) {
  if (!is_valid_identifier(id)) return std::unexpected(AddressError{std::move(id)});
  return KestrinAddress(Experience{std::move(id)});
}

std::expected<KestrinAddress, AddressError> KestrinAddress::from_str(std::string_view text) {
  const auto trimmed = kestrin_common::trim_white_space(text);
  if (trimmed.size() == start_text.size() && kestrin_common::equals_ignore_ascii_case(trimmed, start_text)) {
    return start();
  }
  if (trimmed.starts_with(experience_prefix)) return experience(std::string(trimmed.substr(experience_prefix.size())));
  return std::unexpected(AddressError{std::string(trimmed)});
}

const std::string* KestrinAddress::experience_id() const {
  const auto* experience = std::get_if<Experience>(&value_);
  return experience ? &experience->id : nullptr;
}

std::string KestrinAddress::to_string() const {
  if (const auto* id = experience_id()) return std::string(experience_prefix) + *id;
  return std::string(start_text);
}

}  // namespace kestrin_browser::address
