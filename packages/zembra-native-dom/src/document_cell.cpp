/*
 * Forwards each borrow to the engine's inner cell, so a guard shares ownership of that inner cell
 * and not of this wrapper.
 */
#include "zembra_native_dom/document_cell.h"

#include <utility>

namespace zembra_native_dom {

using EngineCell = brastel_dom::document::DocumentCell;

DocumentCell::DocumentCell(std::unique_ptr<brastel_dom::document::BaseDocument> document)
    : engine_cell_(std::make_shared<EngineCell>(std::move(document))) {}

brastel_dom::document::DocGuard DocumentCell::borrow(const std::shared_ptr<DocumentCell>& cell) {
  return EngineCell::borrow(cell->engine_cell_);
}

brastel_dom::document::DocGuardMut DocumentCell::borrow_mut(const std::shared_ptr<DocumentCell>& cell) {
  return EngineCell::borrow_mut(cell->engine_cell_);
}

// One reference is this cell's own; a count above it means a guard is alive.
bool DocumentCell::is_borrowed() const noexcept { return engine_cell_.use_count() > 1; }

}  // namespace zembra_native_dom
