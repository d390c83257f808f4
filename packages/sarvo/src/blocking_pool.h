#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "sarvo/runtime.h"

namespace sarvo::detail {

// Threads for work that blocks. The pool starts a thread when a job arrives and no idle thread is
// left for it (each waiting job has one idle thread to itself), up to its limit; beyond it jobs
// wait in a queue. A thread idle for the keep-alive time ends.
class BlockingPool {
 public:
  BlockingPool(RuntimeCore* runtime, std::size_t max_threads, std::chrono::milliseconds keep_alive);
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  ~BlockingPool();

  void submit(BlockingJob job);
  // Stops taking jobs, drops the queued ones unstarted and waits for the running ones.
  void shutdown();

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable all_gone;
    std::deque<BlockingJob> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool shutting_down = false;
  };
  static void worker(std::shared_ptr<Shared> shared, RuntimeCore* runtime, std::chrono::milliseconds keep_alive);

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  RuntimeCore* runtime_;
  std::size_t max_threads_;
  std::chrono::milliseconds keep_alive_;
};

}  // namespace sarvo::detail
