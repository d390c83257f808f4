#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

// Independent pieces of one job shared between the calling thread and a few helper threads: every
// thread takes the next piece nobody has taken until none is left. The caller never waits for a
// helper that has not got a processor yet (on a busy machine that can take longer than the whole
// job), only for the pieces a helper has begun. The helpers share ownership of this state, so a
// helper that runs only after the job is done finds nothing to take and ends.
namespace pontrel::kessmir_backend {

class SharedPieces {
 public:
  // `piece(i)` runs once for every i below `count`, on whichever thread takes it; it may use what
  // the caller owns, since the caller waits for every piece taken before it lets go of it.
  [[nodiscard]] static std::shared_ptr<SharedPieces> create(std::size_t count, std::function<void(std::size_t)> piece);

  SharedPieces(std::size_t count, std::function<void(std::size_t)> piece) : count_(count), piece_(std::move(piece)) {}

  // Starts up to `helpers` detached threads that take pieces (no more than there are pieces).
  void start_helpers(std::size_t helpers);
  // Takes pieces on this thread until none is left, then waits for the ones the helpers took.
  void run();
  // Takes no more pieces and waits for the ones taken.
  void stop();

 private:
  void take_pieces();
  void wait_for(std::size_t pieces);

  std::size_t count_;
  std::function<void(std::size_t)> piece_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> done_{0};
  std::weak_ptr<SharedPieces> self_;
};

}  // namespace pontrel::kessmir_backend
