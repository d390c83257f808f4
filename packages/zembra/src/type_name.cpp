/*
 * Demangles a type's name through the Itanium C++ ABI, falling back to the raw name when that
 * fails.
 */
#include "zembra/type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace zembra::detail {

std::string type_name(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so it must be released with free, not delete.
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace zembra::detail
