#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

#include "sarvo/waker.h"

namespace sarvo {

class Semaphore;

// One permit of a semaphore, given back when destroyed.
class [[nodiscard]] SemaphorePermit {
 public:
  SemaphorePermit(SemaphorePermit&& other) noexcept;
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
  SemaphorePermit(const SemaphorePermit&) = delete;
  ~SemaphorePermit();

 private:
  friend class Semaphore;
  explicit SemaphorePermit(Semaphore* semaphore) : semaphore_(semaphore) {}
  Semaphore* semaphore_;
};

// An asynchronous counting semaphore, fair: waiters get permits in the order they asked. It must
// outlive its permits and waiters.
class Semaphore {
  struct Waiter {
    Waker waker;
    bool granted = false;
  };

 public:
  class Acquire {
   public:
    explicit Acquire(Semaphore* semaphore) : semaphore_(semaphore) {}
    Acquire(Acquire&& other) noexcept
        : semaphore_(other.semaphore_),
          granted_(std::exchange(other.granted_, false)),
          queued_(std::exchange(other.queued_, false)),
          node_(other.node_) {}
    Acquire(const Acquire&) = delete;
    ~Acquire() { cancel(); }

    bool ready();
    bool park(Waker waker);
    void cancel() noexcept;
    SemaphorePermit take();

   private:
    Semaphore* semaphore_;
    bool granted_ = false;  // holds a permit not yet taken
    bool queued_ = false;
    std::list<Waiter>::iterator node_;
  };

  explicit Semaphore(std::size_t permits) : permits_(permits) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // A waitable yielding a SemaphorePermit.
  [[nodiscard]] Acquire acquire() { return Acquire(this); }
  [[nodiscard]] std::optional<SemaphorePermit> try_acquire();
  [[nodiscard]] std::size_t available_permits() const;

 private:
  friend class SemaphorePermit;
  void release() noexcept;

  mutable std::mutex mutex_;
  std::size_t permits_;
  std::list<Waiter> waiters_;
};

// Ownership of a Mutex, released when destroyed.
class [[nodiscard]] MutexGuard {
 public:
  explicit MutexGuard(SemaphorePermit permit) : permit_(std::move(permit)) {}

 private:
  SemaphorePermit permit_;
};

// An asynchronous mutex without data: lock() is a waitable yielding a MutexGuard. Waiting tasks get
// the lock in the order they asked; a task aborted while it waits gives up its place.
class Mutex {
 public:
  class Lock {
   public:
    explicit Lock(Semaphore::Acquire acquire) : acquire_(std::move(acquire)) {}
    bool ready() { return acquire_.ready(); }
    bool park(Waker waker) { return acquire_.park(std::move(waker)); }
    void cancel() noexcept { acquire_.cancel(); }
    MutexGuard take() { return MutexGuard(acquire_.take()); }

   private:
    Semaphore::Acquire acquire_;
  };

  [[nodiscard]] Lock lock() { return Lock(semaphore_.acquire()); }
  [[nodiscard]] std::optional<MutexGuard> try_lock();
  [[nodiscard]] bool is_locked() const { return semaphore_.available_permits() == 0; }

 private:
  Semaphore semaphore_{1};
};

}  // namespace sarvo
