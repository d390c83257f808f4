#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace kestrin_browser::address {

// A rejected address text. It has no display text: the chrome shows its own message.
struct AddressError {
  std::string text;
  bool operator==(const AddressError&) const = default;
};

// The diagnostic form: AddressError("text") with the text quoted and escaped like a string literal.
[[nodiscard]] std::string diagnostic_text(const AddressError& error);

// The browser's own address: the start page or one experience by id. An Experience always holds a
// valid id (1 to 96 bytes of a-z, 0-9 and "-").
class KestrinAddress {
 public:
  struct Start {
    bool operator==(const Start&) const = default;
  };
  struct Experience {
    std::string id;
    bool operator==(const Experience&) const = default;
  };

  [[nodiscard]] static KestrinAddress start() { return KestrinAddress(Start{}); }
  // Refuses an id that breaks the identifier rule, with that id.
  [[nodiscard]] static std::expected<KestrinAddress, AddressError> experience(std::string id);
  // Parses typed text: white space around it is ignored, "kestrin://start" in any letter case, or
  // "kestrin://experience/" (lowercase) followed by an id.
  [[nodiscard]] static std::expected<KestrinAddress, AddressError> from_str(std::string_view text);

  [[nodiscard]] const std::variant<Start, Experience>& value() const { return value_; }
  [[nodiscard]] bool is_start() const { return std::holds_alternative<Start>(value_); }
  // The experience id, or nullptr for the start page.
  [[nodiscard]] const std::string* experience_id() const;

  // "kestrin://start" or "kestrin://experience/<id>".
  [[nodiscard]] std::string to_string() const;

  bool operator==(const KestrinAddress&) const = default;

 private:
  explicit KestrinAddress(std::variant<Start, Experience> value) : value_(std::move(value)) {}
  std::variant<Start, Experience> value_;
};

}  // namespace kestrin_browser::address
