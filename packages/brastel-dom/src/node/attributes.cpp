/*
 * Keeps an element's attributes in one vector and finds them by linear scan. Writes match the
 * whole qualified name, while reads compare the local name alone, so of two attributes that differ
 * just in namespace a read returns the earlier one.
 */
#include "brastel_dom/node/attributes.h"

#include "brastel_dom/util/atoms.h"

namespace brastel_dom::node {

QualName QualName::html(std::string_view local_name) { return {atoms::html_namespace, Atom(local_name), std::nullopt}; }

QualName QualName::plain(std::string_view local_name) { return {Atom(), Atom(local_name), std::nullopt}; }

void Attributes::set(const QualName& name, std::string_view value) {
  for (auto& attribute : inner_) {
    if (attribute.name == name) {
      attribute.value.assign(value);
      return;
    }
  }
  // Room for two at the first: elements given attributes one by one mostly get a second.
  if (inner_.empty() && inner_.capacity() == 0) inner_.reserve(2);
  inner_.push_back(Attribute{name, std::string(value)});
}

bool Attributes::remove(const QualName& name) {
  for (auto it = inner_.begin(); it != inner_.end(); ++it) {
    if (it->name == name) {
      // Later attributes shift down and keep their order. The erase invalidates the iterator, so
      // the loop must end here.
      inner_.erase(it);
      return true;
    }
  }
  return false;
}

const Attribute* Attributes::find(const Atom& local_name) const noexcept {
  for (const auto& attribute : inner_) {
    if (attribute.name.local == local_name) return &attribute;
  }
  return nullptr;
}

// The view points into the stored value, so a later set or remove can leave it dangling. An
// attribute with an empty value gives an empty view, not nullopt.
std::optional<std::string_view> Attributes::get(const Atom& local_name) const noexcept {
  if (const Attribute* attribute = find(local_name)) return attribute->value;
  return std::nullopt;
}

}  // namespace brastel_dom::node
