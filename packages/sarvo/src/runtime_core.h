#pragma once

// The runtime's internals, shared by the sources of this library only (it pulls in asio).

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "sarvo/blocking_pool.h"
#include "sarvo/runtime.h"
#include "sarvo/task.h"

namespace sarvo::detail {

class RuntimeScheduler final : public Scheduler {
 public:
  explicit RuntimeScheduler(asio::io_context& io) : io_(io) {}
  void schedule(std::shared_ptr<TaskCore> task) override;
  void stop() noexcept { stopped_.store(true, std::memory_order_release); }

 private:
  asio::io_context& io_;
  std::atomic<bool> stopped_{false};
};

class RuntimeCore : public std::enable_shared_from_this<RuntimeCore> {
 public:
  RuntimeCore(const RuntimeOptions& options);
  ~RuntimeCore();

  void start_workers(unsigned count);
  void shutdown() noexcept;

  [[nodiscard]] asio::io_context& io() { return io_; }
  [[nodiscard]] const std::shared_ptr<RuntimeScheduler>& scheduler() const { return scheduler_; }
  [[nodiscard]] BlockingPool& blocking_pool() { return blocking_; }
  [[nodiscard]] unsigned worker_count() const { return static_cast<unsigned>(workers_.size()); }

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::shared_ptr<RuntimeScheduler> scheduler_;
  BlockingPool blocking_;
  std::vector<std::thread> workers_;
  std::atomic<bool> shut_down_{false};
};

// The runtime current on this thread (entered, or the one whose thread this is).
RuntimeCore*& current_runtime() noexcept;

}  // namespace sarvo::detail
