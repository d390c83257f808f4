// The bridge's document cell: shared and exclusive borrows, what it answers about them, and the
// conflicts that stop the program.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "zembra_native_dom/document_cell.h"

namespace {

using brastel_dom::document::BaseDocument;
using brastel_dom::document::DocumentConfig;
using zembra_native_dom::DocumentCell;

// Held by shared_ptr because borrow and borrow_mut take the shared pointer itself, so a guard can
// share ownership.
std::shared_ptr<DocumentCell> new_cell() {
  return std::make_shared<DocumentCell>(std::make_unique<BaseDocument>(DocumentConfig{}));
}

TEST(DocumentCell, TellsWhetherABorrowIsHeldUntilTheLastGuardGoes) {
  const auto cell = new_cell();
  EXPECT_FALSE(cell->is_borrowed());
  {
    // Held in an optional so the test can destroy this guard early, after it has been moved from.
    std::optional<brastel_dom::document::DocGuard> first(DocumentCell::borrow(cell));
    EXPECT_TRUE(cell->is_borrowed());
    {
      // Shared borrows nest, and a moved guard still holds its borrow.
      const auto second = DocumentCell::borrow(cell);
      const auto moved = std::move(*first);
      // Destroys the emptied guard. The borrow now belongs to moved, so this must not give it back
      // a second time.
      first.reset();
      EXPECT_TRUE(cell->is_borrowed());
      // Equal addresses show that shared guards lead to one document, not to copies.
      EXPECT_EQ(&*second, &*moved);
    }
    EXPECT_FALSE(cell->is_borrowed());
  }
  {
    const auto exclusive = DocumentCell::borrow_mut(cell);
    EXPECT_TRUE(cell->is_borrowed());
  }
  EXPECT_FALSE(cell->is_borrowed());
  // Free again: each kind can be taken once more.
  (void)DocumentCell::borrow_mut(cell);
  (void)DocumentCell::borrow(cell);
}

TEST(DocumentCell, AGuardKeepsTheDocumentAliveAfterTheCellIsDropped) {
  auto cell = new_cell();
  const auto guard = DocumentCell::borrow(cell);
  const std::size_t id = guard->document_id;
  // Drops the test's own reference to the cell. From here only the guard keeps the document alive
  // for the two reads below.
  cell.reset();
  EXPECT_EQ(guard->document_id, id);
  EXPECT_NE(guard->get_node(brastel_traits::NodeId{0}), nullptr);
}

TEST(DocumentCell, ConflictingBorrowsStopTheProgram) {
  // The threadsafe style runs the test binary again for each death check instead of continuing in
  // a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        const auto cell = new_cell();
        const auto exclusive = DocumentCell::borrow_mut(cell);
        (void)DocumentCell::borrow(cell);
      },
      "document already mutably borrowed");
  EXPECT_DEATH(
      {
        const auto cell = new_cell();
        const auto shared = DocumentCell::borrow(cell);
        (void)DocumentCell::borrow_mut(cell);
      },
      "document already borrowed");
  // A refused exclusive borrow gives the same message whether the holder is shared or exclusive.
  // Only a refused shared borrow says "mutably".
  EXPECT_DEATH(
      {
        const auto cell = new_cell();
        const auto exclusive = DocumentCell::borrow_mut(cell);
        (void)DocumentCell::borrow_mut(cell);
      },
      "document already borrowed");
}

}  // namespace
