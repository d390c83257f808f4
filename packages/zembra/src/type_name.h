#pragma once

#include <string>
#include <typeinfo>

namespace zembra::detail {

// The C++ name of a type, such as "quarvell::devtools::DeveloperHub".
[[nodiscard]] std::string type_name(const std::type_info& type);

}  // namespace zembra::detail
