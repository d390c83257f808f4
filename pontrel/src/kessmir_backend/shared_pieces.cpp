#include "pontrel/kessmir_backend/shared_pieces.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace pontrel::kessmir_backend {

std::shared_ptr<SharedPieces> SharedPieces::create(std::size_t count, std::function<void(std::size_t)> piece) {
  auto pieces = std::make_shared<SharedPieces>(count, std::move(piece));
  pieces->self_ = pieces;
  return pieces;
}

void SharedPieces::start_helpers(std::size_t helpers) {
  for (std::size_t i = 0; i < std::min(helpers, count_); ++i) {
    try {
      std::thread([self = self_.lock()] { self->take_pieces(); }).detach();
    } catch (const std::system_error&) {
      return;  // no thread to be had: the caller takes the pieces itself
    }
  }
}

void SharedPieces::take_pieces() {
  for (;;) {
    const std::size_t piece = next_.fetch_add(1);
    if (piece >= count_) return;
    piece_(piece);
    done_.fetch_add(1);
    done_.notify_all();
  }
}

void SharedPieces::wait_for(std::size_t pieces) {
  for (std::size_t seen = done_.load(); seen < pieces; seen = done_.load()) done_.wait(seen);
}

void SharedPieces::run() {
  take_pieces();
  wait_for(count_);
}

void SharedPieces::stop() {
  const std::size_t taken = std::min(next_.exchange(count_), count_);
  wait_for(taken);
}

}  // namespace pontrel::kessmir_backend
