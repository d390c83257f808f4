#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Independent pieces of one job shared between the calling thread and a few helper threads. The
// caller never waits for a helper: on a busy machine a helper can lose its processor part-way
// through a piece for longer than the whole job takes. A helper works a piece into a result of its
// own; the caller works the pieces nobody has taken into their final places, adopts the results
// the helpers have finished, and takes over every piece a helper has begun but not finished,
// working it again into a result of its own: the first to finish wins, and the other result is
// dropped. The helpers share ownership of the job, so a helper that runs late finds nothing left
// and ends.
namespace pontrel::kessmir_backend {

class SharedPieces {
 public:
  // What the pieces do. A helper may still be inside `work_on_helper` after the caller's `run`
  // has returned: it must read only what the job owns, or what outlives `wait_for_helpers`.
  class Job {
   public:
    virtual ~Job() = default;
    // Piece i on the calling thread, into its final place; false when the piece is damaged.
    virtual bool work_on_caller(std::size_t piece) = 0;
    // Piece i on a helper thread, into the helper's own result for it; false when it is damaged.
    virtual bool work_on_helper(std::size_t piece) = 0;
    // On the calling thread: a helper's finished result of piece i into its final place.
    virtual void adopt(std::size_t piece) = 0;
    // On the calling thread: piece i, which a helper is still inside, into a result of the
    // caller's own; false when it is damaged.
    virtual bool take_over(std::size_t piece) = 0;
    // On the calling thread, when the helper had not finished first: the caller's own result of
    // piece i into its final place; false when that fails (the job is then not whole).
    virtual bool adopt_taken_over(std::size_t piece) = 0;
  };

  [[nodiscard]] static std::shared_ptr<SharedPieces> create(std::size_t count, std::shared_ptr<Job> job);
  SharedPieces(std::size_t count, std::shared_ptr<Job> job);

  // Starts up to `helpers` detached threads that take pieces (no more than there are pieces).
  void start_helpers(std::size_t helpers);
  // Gets every piece into its final place without waiting for a helper; false when any piece was
  // damaged. Runs once; a second call returns the first one's answer.
  [[nodiscard]] bool run();
  // Leaves the pieces nobody has taken undone: helpers take no more.
  void stop();
  // Waits until no helper is inside a piece, for a job whose input belongs to the caller. Meant
  // for well after `run`, when a helper still inside a piece is one the machine starved.
  void wait_for_helpers();

 private:
  enum State : std::uint8_t { Free, Helper, Finished, Damaged, Caller };

  void help();
  [[nodiscard]] bool claim_for_caller(std::size_t piece);

  std::size_t count_;
  std::shared_ptr<Job> job_;
  std::unique_ptr<std::atomic<std::uint8_t>[]> states_;
  std::atomic<std::size_t> next_{0};
  std::atomic<int> helpers_inside_{0};
  int result_ = -1;  // the caller's answer, once it has run
  std::weak_ptr<SharedPieces> self_;
};

}  // namespace pontrel::kessmir_backend
