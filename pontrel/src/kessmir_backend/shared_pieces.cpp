#include "pontrel/kessmir_backend/shared_pieces.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>

namespace pontrel::kessmir_backend {

std::shared_ptr<SharedPieces> SharedPieces::create(std::size_t count, std::shared_ptr<Job> job) {
  auto pieces = std::make_shared<SharedPieces>(count, std::move(job));
  pieces->self_ = pieces;
  return pieces;
}

SharedPieces::SharedPieces(std::size_t count, std::shared_ptr<Job> job)
    : count_(count), job_(std::move(job)), states_(std::make_unique<std::atomic<std::uint8_t>[]>(count)) {
  for (std::size_t i = 0; i < count_; ++i) states_[i].store(Free, std::memory_order_relaxed);
}

void SharedPieces::start_helpers(std::size_t helpers) {
  for (std::size_t i = 0; i < std::min(helpers, count_); ++i) {
    try {
      std::thread([self = self_.lock()] { self->help(); }).detach();
    } catch (const std::system_error&) {
      return;  // no thread to be had: the caller takes the pieces itself
    }
  }
}

void SharedPieces::help() {
  for (;;) {
    const std::size_t piece = next_.fetch_add(1);
    if (piece >= count_) return;
    // Counted inside before it claims the piece: once the caller has claimed or taken over every
    // piece, a helper not counted can claim none, so it reads nothing.
    helpers_inside_.fetch_add(1);
    std::uint8_t expected = Free;
    if (states_[piece].compare_exchange_strong(expected, Helper)) {
      const bool whole = job_->work_on_helper(piece);
      expected = Helper;
      states_[piece].compare_exchange_strong(expected, whole ? Finished : Damaged);
    }
    if (helpers_inside_.fetch_sub(1) == 1) helpers_inside_.notify_all();
  }
}

bool SharedPieces::claim_for_caller(std::size_t piece) {
  std::uint8_t expected = Free;
  if (!states_[piece].compare_exchange_strong(expected, Caller)) return false;
  return true;
}

bool SharedPieces::run() {
  if (result_ >= 0) return result_ == 1;
  bool whole = true;
  std::vector<bool> placed(count_, false);
  // The pieces nobody has taken.
  for (std::size_t piece = next_.fetch_add(1); piece < count_; piece = next_.fetch_add(1)) {
    if (!claim_for_caller(piece)) continue;
    whole = job_->work_on_caller(piece) && whole;
    placed[piece] = true;
  }
  // The helpers' pieces: their finished results are adopted, and the newest piece a helper is still
  // inside (the furthest from done) is worked here, until every piece is in place.
  for (;;) {
    std::optional<std::size_t> newest;
    for (std::size_t piece = 0; piece < count_; ++piece) {
      if (placed[piece]) continue;
      switch (states_[piece].load()) {
        case Finished:
          job_->adopt(piece);
          placed[piece] = true;
          break;
        case Damaged:
          whole = false;
          placed[piece] = true;
          break;
        case Free:  // a helper counted it but has not claimed it yet
          if (claim_for_caller(piece)) {
            whole = job_->work_on_caller(piece) && whole;
            placed[piece] = true;
          }
          break;
        case Helper:
          newest = piece;
          break;
        default:
          placed[piece] = true;
          break;
      }
    }
    if (!newest) break;
    const std::size_t piece = *newest;
    const bool own = job_->take_over(piece);
    std::uint8_t state = Helper;
    if (states_[piece].compare_exchange_strong(state, Caller)) {
      // The helper's result, should it still come, is dropped.
      whole = own && job_->adopt_taken_over(piece) && whole;
    } else if (state == Finished) {
      job_->adopt(piece);
    } else {
      whole = false;
    }
    placed[piece] = true;
  }
  result_ = whole ? 1 : 0;
  return whole;
}

void SharedPieces::stop() {
  next_.store(count_);
  for (std::size_t piece = 0; piece < count_; ++piece) static_cast<void>(claim_for_caller(piece));
}

void SharedPieces::wait_for_helpers() {
  for (int inside = helpers_inside_.load(); inside != 0; inside = helpers_inside_.load()) helpers_inside_.wait(inside);
}

}  // namespace pontrel::kessmir_backend
