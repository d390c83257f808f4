#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace cressa {

// An interned string: two atoms made from equal text share one pointer, so comparing atoms is a
// pointer comparison. The interner is process-wide and thread-safe; atoms are never freed.
class Atom {
 public:
  Atom() : text_(&empty_text()) {}
  explicit Atom(std::string_view text);

  [[nodiscard]] const std::string& str() const { return *text_; }
  [[nodiscard]] std::string_view view() const { return *text_; }
  [[nodiscard]] bool empty() const { return text_->empty(); }
  [[nodiscard]] bool eq_ignore_ascii_case(const Atom& other) const;
  [[nodiscard]] std::size_t hash() const { return std::hash<const void*>()(text_); }

  friend bool operator==(const Atom& a, const Atom& b) { return a.text_ == b.text_; }

 private:
  static const std::string& empty_text();
  const std::string* text_;
};

[[nodiscard]] bool eq_ignore_ascii_case(std::string_view a, std::string_view b);
[[nodiscard]] std::string ascii_lower(std::string_view text);

}  // namespace cressa

template <>
struct std::hash<cressa::Atom> {
  std::size_t operator()(const cressa::Atom& a) const noexcept { return a.hash(); }
};
