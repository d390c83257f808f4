#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin_common/atom.h"

namespace brastel_dom::node {

using kestrin_common::Atom;

// A qualified name: namespace, local name and optional prefix.
struct QualName {
  Atom ns;
  Atom local;
  std::optional<Atom> prefix;

  // A name in the HTML namespace without prefix.
  [[nodiscard]] static QualName html(std::string_view local_name);
  // A name in no namespace without prefix, as attributes of HTML elements have.
  [[nodiscard]] static QualName plain(std::string_view local_name);
  friend bool operator==(const QualName&, const QualName&) = default;
};

struct Attribute {
  QualName name;
  std::string value;
  friend bool operator==(const Attribute&, const Attribute&) = default;
};

// An element's attributes in insertion order.
class Attributes {
 public:
  Attributes() = default;
  explicit Attributes(std::vector<Attribute> attributes) : inner_(std::move(attributes)) {}

  // Replaces the value of the attribute with the same namespace, local name and prefix in place,
  // or appends a new attribute.
  void set(const QualName& name, std::string_view value);
  // Removes the first attribute equal in namespace, local name and prefix; false when none is.
  bool remove(const QualName& name);

  // The first attribute with this local name, whatever its namespace.
  [[nodiscard]] const Attribute* find(const Atom& local_name) const noexcept;
  [[nodiscard]] std::optional<std::string_view> get(const Atom& local_name) const noexcept;
  [[nodiscard]] bool has(const Atom& local_name) const noexcept { return find(local_name) != nullptr; }

  [[nodiscard]] const std::vector<Attribute>& inner() const noexcept { return inner_; }
  [[nodiscard]] std::size_t size() const noexcept { return inner_.size(); }
  [[nodiscard]] bool empty() const noexcept { return inner_.empty(); }
  [[nodiscard]] auto begin() const noexcept { return inner_.begin(); }
  [[nodiscard]] auto end() const noexcept { return inner_.end(); }

 private:
  std::vector<Attribute> inner_;
};

}  // namespace brastel_dom::node
