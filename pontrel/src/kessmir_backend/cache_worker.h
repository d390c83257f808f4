#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace pontrel::kessmir_backend {

// The compiled-module cache's background thread: it runs the jobs it is given one at a time, in
// order. Its queue holds a fixed number of jobs waiting to run; a job offered to a full queue is
// dropped on the spot, so a compilation that hands the cache its work never waits for the disk.
class CacheWorker {
 public:
  // A job sees the worker's stop token: a long job gives up once the worker is shutting down.
  using Job = std::move_only_function<void(std::stop_token)>;

  explicit CacheWorker(std::size_t queue_size);
  ~CacheWorker();
  CacheWorker(const CacheWorker&) = delete;
  CacheWorker& operator=(const CacheWorker&) = delete;

  // Queues the job, or drops it and returns false when the queue is full or the worker has shut
  // down.
  bool offer(Job job);

  // Returns once every job queued before the call has run.
  void wait_idle();

  // Takes no more jobs, runs the queued ones with the stop requested (short jobs complete, long ones
  // give up) and joins the thread. Safe to call more than once, from any thread but the worker's.
  void shut_down();

 private:
  void run();

  const std::size_t queue_size_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  bool running_job_ = false;
  bool closing_ = false;
  std::stop_source stop_;
  std::once_flag joined_;
  std::thread thread_;  // last: starts once everything above is ready
};

}  // namespace pontrel::kessmir_backend
