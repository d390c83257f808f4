#pragma once

#include <utility>

#include "kestrin_common/fatal.h"

namespace brastel_dom::util {

// A value that can be borrowed through a shared reference to its owner, with the borrows counted
// at run time: any number of readers or one writer. A conflicting borrow is a broken invariant.
// Single-threaded.
template <typename T>
class BorrowCell {
 public:
  BorrowCell() = default;
  explicit BorrowCell(T value) : value_(std::move(value)) {}
  BorrowCell(const BorrowCell&) = delete;
  BorrowCell& operator=(const BorrowCell&) = delete;

  class Ref {
   public:
    ~Ref() { --cell_->borrows_; }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    const T& operator*() const noexcept { return cell_->value_; }
    const T* operator->() const noexcept { return &cell_->value_; }

   private:
    friend class BorrowCell;
    explicit Ref(const BorrowCell* cell) : cell_(cell) { ++cell_->borrows_; }
    const BorrowCell* cell_;
  };

  class RefMut {
   public:
    ~RefMut() { cell_->borrows_ = 0; }
    RefMut(const RefMut&) = delete;
    RefMut& operator=(const RefMut&) = delete;
    T& operator*() const noexcept { return cell_->value_; }
    T* operator->() const noexcept { return &cell_->value_; }

   private:
    friend class BorrowCell;
    explicit RefMut(const BorrowCell* cell) : cell_(cell) { cell_->borrows_ = -1; }
    const BorrowCell* cell_;
  };

  [[nodiscard]] Ref borrow() const {
    if (borrows_ < 0) kestrin_common::fatal("already mutably borrowed");
    return Ref(this);
  }
  [[nodiscard]] RefMut borrow_mut() const {
    if (borrows_ != 0) kestrin_common::fatal("already borrowed");
    return RefMut(this);
  }
  // Direct access for an owner that holds the cell exclusively.
  [[nodiscard]] T& get_mut() noexcept { return value_; }
  [[nodiscard]] const T& get() const noexcept { return value_; }

 private:
  mutable T value_{};
  mutable int borrows_ = 0;
};

}  // namespace brastel_dom::util
