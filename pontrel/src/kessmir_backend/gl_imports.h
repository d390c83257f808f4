#pragma once

#include <span>

#include "pontrel/kessmir_backend/host_import.h"

namespace pontrel::kessmir_backend {

// The 112 GL pass-through imports: each forwards one guest call to the GL function of the same name
// on the host's context, turning guest offsets into host addresses after testing their spans.
[[nodiscard]] std::span<const HostImport> gl_imports();

}  // namespace pontrel::kessmir_backend
