/*
 * Hands out permits through a counter and a list of waiters. A released permit goes straight to
 * the oldest waiter still without one, and is added to permits_ when there is none. An Acquire
 * holds its claim either in granted_ or in a queued node that release() marks; take() turns the
 * claim into a SemaphorePermit, and cancel() gives it back.
 */
#include "sarvo/semaphore.h"

#include <utility>

#include "kestrin_common/fatal.h"

namespace sarvo {

SemaphorePermit::SemaphorePermit(SemaphorePermit&& other) noexcept : semaphore_(std::exchange(other.semaphore_, nullptr)) {}

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
  if (this != &other) {
    if (semaphore_) semaphore_->release();
    semaphore_ = std::exchange(other.semaphore_, nullptr);
  }
  return *this;
}

SemaphorePermit::~SemaphorePermit() {
  if (semaphore_) semaphore_->release();
}

std::optional<SemaphorePermit> Semaphore::try_acquire() {
  std::lock_guard lock(mutex_);
  if (permits_ == 0 || !waiters_.empty()) return std::nullopt;
  --permits_;
  return SemaphorePermit(this);
}

std::size_t Semaphore::available_permits() const {
  std::lock_guard lock(mutex_);
  return permits_;
}

void Semaphore::release() noexcept {
  Waker next;
  {
    std::lock_guard lock(mutex_);
    // Granted nodes stay listed until their owner takes or cancels, so they are passed over: with
    // granted, waiting, waiting, the second node gets this permit.
    auto it = waiters_.begin();
    while (it != waiters_.end() && it->granted) ++it;
    if (it == waiters_.end()) {
      ++permits_;
      return;
    }
    it->granted = true;
    next = std::move(it->waker);
  }
  // Woken after the unlock, through a waker moved out of the node, because the owner may erase
  // that node as soon as the mutex is free.
  next.wake();
}

bool Semaphore::Acquire::ready() {
  if (granted_) return true;
  std::lock_guard lock(semaphore_->mutex_);
  if (queued_) return node_->granted;
  if (semaphore_->permits_ == 0 || !semaphore_->waiters_.empty()) return false;
  --semaphore_->permits_;
  granted_ = true;
  return true;
}

bool Semaphore::Acquire::park(Waker waker) {
  std::lock_guard lock(semaphore_->mutex_);
  if (queued_) {
    // The grant can arrive before this repeated park; false tells the caller to take the permit
    // instead of suspending.
    if (node_->granted) return false;
    node_->waker = std::move(waker);
    return true;
  }
  // Checked again because a permit may have come back since ready() returned false; no later
  // release would be due to wake this waiter for it.
  if (semaphore_->permits_ > 0 && semaphore_->waiters_.empty()) {
    --semaphore_->permits_;
    granted_ = true;
    return false;
  }
  node_ = semaphore_->waiters_.insert(semaphore_->waiters_.end(), Waiter{std::move(waker), false});
  queued_ = true;
  return true;
}

void Semaphore::Acquire::cancel() noexcept {
  bool give_back = std::exchange(granted_, false);
  {
    std::lock_guard lock(semaphore_->mutex_);
    if (queued_) {
      give_back = give_back || node_->granted;
      semaphore_->waiters_.erase(node_);
      queued_ = false;
    }
  }
  // Passes an untaken permit on to the next waiter. It waits for the unlock because release()
  // locks the same mutex.
  if (give_back) semaphore_->release();
}

SemaphorePermit Semaphore::Acquire::take() {
  {
    std::lock_guard lock(semaphore_->mutex_);
    if (queued_) {
      if (!node_->granted) kestrin_common::fatal("semaphore permit taken before it was granted");
      semaphore_->waiters_.erase(node_);
      queued_ = false;
      granted_ = true;
    }
  }
  if (!granted_) kestrin_common::fatal("semaphore permit taken before it was granted");
  // Cleared so that the destructor's cancel() does not give back the permit that now belongs to
  // the caller.
  granted_ = false;
  return SemaphorePermit(semaphore_);
}

std::optional<MutexGuard> Mutex::try_lock() {
  auto permit = semaphore_.try_acquire();
  if (!permit) return std::nullopt;
  return MutexGuard(std::move(*permit));
}

}  // namespace sarvo
