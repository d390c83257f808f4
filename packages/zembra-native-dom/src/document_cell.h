#pragma once

#include <memory>

#include "brastel_dom/document/document.h"

namespace zembra_native_dom {

// The bridge document's BaseDocument in a single-threaded shared cell: any number of shared
// borrows or one exclusive borrow, a conflicting borrow being a broken invariant that stops the
// program. The UI-bridge document and every node handle hold it. Unlike the engine's own cell it
// can tell whether a borrow is held, so that a handle can skip work that would conflict with a
// render or another document operation instead of stopping the program.
//
// Main thread only: the borrow bookkeeping is not synchronised.
class DocumentCell {
 public:
  explicit DocumentCell(std::unique_ptr<brastel_dom::document::BaseDocument> document);

  // A guard keeps the document alive even when it outlives every reference to the cell.
  [[nodiscard]] static brastel_dom::document::DocGuard borrow(const std::shared_ptr<DocumentCell>& cell);
  [[nodiscard]] static brastel_dom::document::DocGuardMut borrow_mut(const std::shared_ptr<DocumentCell>& cell);
  // Whether a borrow of either kind is held now.
  [[nodiscard]] bool is_borrowed() const noexcept;

 private:
  // The engine's cell keeps the borrow flag and stops the program on a conflict. Every guard holds
  // one reference to it and this cell holds the only other one, so the reference count tells
  // whether a guard is alive.
  std::shared_ptr<brastel_dom::document::DocumentCell> engine_cell_;
};

}  // namespace zembra_native_dom
