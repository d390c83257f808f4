/*
 * Builds a qualified name from a local name: an HTML name without a namespace, else one in exactly
 * the given namespace.
 */
#include "zembra_native_dom/qual_name.h"

namespace zembra_native_dom {

brastel_dom::node::QualName qual_name(std::string_view local_name, std::optional<std::string_view> ns) {
  if (!ns) return brastel_dom::node::QualName::html(local_name);
  return brastel_dom::node::QualName{kestrin_common::Atom(*ns), kestrin_common::Atom(local_name), std::nullopt};
}

}  // namespace zembra_native_dom
