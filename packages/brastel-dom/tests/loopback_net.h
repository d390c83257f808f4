#pragma once

// A network provider for tests that loads over real HTTP: each request is a GET made by one of two
// worker threads with cpp-httplib, and answered with the body of a 200 response. Any other status,
// a refused connection or a server that does not answer within the read timeout drops the handler
// unanswered, as a real provider does with a failed request.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "brastel_traits/net.h"

namespace brastel_dom::testing {

class LoopbackNet final : public brastel_traits::net::NetProvider {
 public:
  explicit LoopbackNet(std::chrono::milliseconds read_timeout = std::chrono::milliseconds(2000))
      : read_timeout_(read_timeout) {
    for (int i = 0; i < 2; ++i) workers_.emplace_back([this] { work(); });
  }
  ~LoopbackNet() override { shutdown(); }

  void fetch(std::size_t, brastel_traits::net::Request request,
             std::unique_ptr<brastel_traits::net::NetHandler> handler) override {
    const std::scoped_lock lock(mutex_);
    if (stopping_) return;
    requested_.push_back(request.url.href());
    queue_.emplace_back(std::move(request), std::move(handler));
    wake_.notify_one();
  }

  // Waits until every request made so far, and every request those made, has been answered or
  // dropped.
  void wait_until_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
  }

  // The URLs requested, in order.
  [[nodiscard]] std::vector<std::string> requested() {
    const std::scoped_lock lock(mutex_);
    return requested_;
  }

  // Stops the workers; requests still queued are dropped. A handler holds its provider, so the
  // test calls this before it lets go of the document.
  void shutdown() {
    std::deque<Job> dropped;
    {
      const std::scoped_lock lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
      dropped.swap(queue_);
      wake_.notify_all();
    }
    dropped.clear();
    for (std::thread& worker : workers_) {
      if (worker.get_id() == std::this_thread::get_id()) {
        worker.detach();
      } else if (worker.joinable()) {
        worker.join();
      }
    }
  }

 private:
  using Job = std::pair<brastel_traits::net::Request, std::unique_ptr<brastel_traits::net::NetHandler>>;

  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
      }
      answer(std::move(job));
      {
        const std::scoped_lock lock(mutex_);
        --busy_;
        idle_.notify_all();
      }
    }
  }

  void answer(Job job) {
    const brastel_traits::url::Url& url = job.first.url;
    httplib::Client client(url.host_str().value_or(""), url.port_or_known_default().value_or(80));
    client.set_connection_timeout(std::chrono::seconds(2));
    client.set_read_timeout(read_timeout_);
    std::string target = url.path();
    if (url.query()) target += "?" + *url.query();
    const httplib::Result response = client.Get(target);
    if (response && response->status == 200) {
      job.second->bytes(url.href(), brastel_traits::net::make_shared_bytes(response->body));
    }
    job.second.reset();  // answered, or dropped unanswered
  }

  std::chrono::milliseconds read_timeout_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  std::vector<std::string> requested_;
  int busy_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace brastel_dom::testing
