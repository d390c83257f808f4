/*
 * Keeps a process-wide map from id to shared source behind one mutex, so that registering and
 * looking up may happen on different threads.
 */
#include "ambrel_quennor/custom_paint.h"

#include <mutex>
#include <unordered_map>

namespace ambrel_quennor::custom_paint {

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::uint64_t, std::shared_ptr<CustomPaintSource>> sources;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

std::shared_ptr<CustomPaintSource> get_custom_paint_source(std::uint64_t source_id) {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  const auto found = r.sources.find(source_id);
  // The pointer is copied under the lock, so the caller keeps its source alive even if the id is
  // removed or replaced meanwhile.
  return found == r.sources.end() ? nullptr : found->second;
}

void register_custom_paint_source(std::uint64_t source_id, std::shared_ptr<CustomPaintSource> source) {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  if (source) {
    r.sources[source_id] = std::move(source);
  } else {
    r.sources.erase(source_id);
  }
}

}  // namespace ambrel_quennor::custom_paint
