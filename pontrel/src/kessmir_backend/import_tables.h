#pragma once

#include <span>

#include "pontrel/kessmir_backend/host_import.h"

// The guest ABI's host imports, all in module "env", as tables in registration order.
namespace pontrel::kessmir_backend {

// The 112 GL pass-through imports: each forwards one guest call to the GL function of the same name
// on the host's context, turning guest offsets into host addresses after testing their spans.
[[nodiscard]] std::span<const HostImport> gl_imports();

// The 41 other imports: the environment imports, the object table, the game messages and guest
// HTTP.
[[nodiscard]] std::span<const HostImport> environment_imports();

// Parts of the above.
[[nodiscard]] std::span<const HostImport> object_table_imports();
[[nodiscard]] std::span<const HostImport> http_imports();

}  // namespace pontrel::kessmir_backend
