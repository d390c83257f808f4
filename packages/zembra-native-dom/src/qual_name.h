#pragma once

#include <optional>
#include <string_view>

#include "brastel_dom/node/attributes.h"

namespace zembra_native_dom {

// The qualified name of a framework element or attribute: no prefix, the given namespace or, without
// one, the HTML namespace (attribute names without a namespace are qualified with it too, so that a
// name the framework sets is the same name it clears later).
[[nodiscard]] brastel_dom::node::QualName qual_name(std::string_view local_name, std::optional<std::string_view> ns);

}  // namespace zembra_native_dom
