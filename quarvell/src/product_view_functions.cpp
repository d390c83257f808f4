#include "quarvell/product_view_functions.h"

#include "brastel_dom/text/text_engine.h"

namespace quarvell {

brastel_dom::document::DocumentConfig document_config() {
  brastel_dom::document::DocumentConfig config;
  config.font_ctx = brastel_dom::text::make_default_font_context();
  return config;
}

}  // namespace quarvell
