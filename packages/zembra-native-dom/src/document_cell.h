#pragma once

#include <memory>
#include <shared_mutex>

#include "brastel_dom/document/document.h"

namespace zembra_native_dom {

// The bridge document's BaseDocument in a single-threaded shared cell: any number of shared
// borrows or one exclusive borrow, a conflicting borrow being a broken invariant. The UI-bridge
// document and every node handle hold it; a handle can ask whether the document is in use before it
// borrows (a scroll asked for during a render is skipped rather than stopping the program).
class DocumentCell {
 public:
  explicit DocumentCell(std::unique_ptr<brastel_dom::document::BaseDocument> document)
      : document_(std::move(document)) {}

  // The guard must not outlive the cell; holders borrow through a reference they keep.
  [[nodiscard]] static brastel_dom::document::DocGuard borrow(const std::shared_ptr<DocumentCell>& cell);
  [[nodiscard]] static brastel_dom::document::DocGuardMut borrow_mut(const std::shared_ptr<DocumentCell>& cell);
  // Whether a borrow of either kind is held now.
  [[nodiscard]] bool is_borrowed() const;

 private:
  std::unique_ptr<brastel_dom::document::BaseDocument> document_;
  // Used as a borrow counter only (never waited on): every lock is a try-lock.
  mutable std::shared_mutex borrows_;
};

}  // namespace zembra_native_dom
