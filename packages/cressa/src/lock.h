#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace cressa {

// The reader-writer lock that guards stylesheets and style attributes of one document. It is a
// shared handle: every sheet and declaration block of the document carries a copy.
class SharedRwLock {
 public:
  SharedRwLock() : mutex_(std::make_shared<std::shared_mutex>()) {}

  [[nodiscard]] std::shared_lock<std::shared_mutex> read() const { return std::shared_lock(*mutex_); }
  [[nodiscard]] std::unique_lock<std::shared_mutex> write() const { return std::unique_lock(*mutex_); }
  [[nodiscard]] bool same_lock(const SharedRwLock& other) const { return mutex_ == other.mutex_; }

 private:
  std::shared_ptr<std::shared_mutex> mutex_;
};

}  // namespace cressa
