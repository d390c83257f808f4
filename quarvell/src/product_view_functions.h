#pragma once

// What a product calls while it builds its document view: the document configuration for product
// documents.

#include "brastel_dom/document/document.h"

namespace quarvell {

// No base URL, viewport, user-agent sheets, providers or media type (the engine's defaults apply),
// and a font context of the system fonts plus the embedded "Bullet" font.
[[nodiscard]] brastel_dom::document::DocumentConfig document_config();

}  // namespace quarvell
