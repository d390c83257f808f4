#include "zembra_native_dom/document_cell.h"

#include "kestrin_common/fatal.h"

namespace zembra_native_dom {

brastel_dom::document::DocGuard DocumentCell::borrow(const std::shared_ptr<DocumentCell>& cell) {
  std::shared_lock lock(cell->borrows_, std::try_to_lock);
  if (!lock.owns_lock()) kestrin_common::fatal("document already mutably borrowed");
  return brastel_dom::document::DocGuard(*cell->document_, std::move(lock));
}

brastel_dom::document::DocGuardMut DocumentCell::borrow_mut(const std::shared_ptr<DocumentCell>& cell) {
  std::unique_lock lock(cell->borrows_, std::try_to_lock);
  if (!lock.owns_lock()) kestrin_common::fatal("document already borrowed");
  return brastel_dom::document::DocGuardMut(*cell->document_, std::move(lock));
}

bool DocumentCell::is_borrowed() const {
  if (!borrows_.try_lock()) return true;
  borrows_.unlock();
  return false;
}

}  // namespace zembra_native_dom
