#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kestrin_common {

// An interned name: equal texts share one process-wide copy, so atoms compare and hash as pointers.
// Used for element, attribute and namespace names and for the style engine's identifiers. Interning
// is thread-safe (stylesheets are parsed on network threads); interned texts live for the process.
class Atom {
 public:
  Atom() noexcept;  // the empty atom
  explicit Atom(std::string_view text);

  [[nodiscard]] std::string_view view() const noexcept { return *text_; }
  [[nodiscard]] const std::string& str() const noexcept { return *text_; }
  [[nodiscard]] bool empty() const noexcept { return text_->empty(); }

  friend bool operator==(const Atom& a, const Atom& b) noexcept { return a.text_ == b.text_; }
  friend bool operator==(const Atom& a, std::string_view b) noexcept { return a.view() == b; }

  [[nodiscard]] std::size_t hash() const noexcept { return std::hash<const void*>{}(text_); }

 private:
  const std::string* text_;
};

}  // namespace kestrin_common

template <>
struct std::hash<kestrin_common::Atom> {
  std::size_t operator()(const kestrin_common::Atom& atom) const noexcept { return atom.hash(); }
};
