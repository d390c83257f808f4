/*
 * Keeps one converter for the whole process behind a reader-writer lock: installing swaps it
 * exclusively, while conversions share it.
 */
#include "zembra/events/converter.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "kestrin_common/fatal.h"

namespace zembra::events {

namespace {

struct ConverterSlot {
  std::shared_mutex lock;
  std::unique_ptr<HtmlEventConverter> converter;
};

ConverterSlot& slot() {
  // Created on first use, which the language makes thread-safe, so installing a converter does not
  // depend on the order of static initialization.
  static ConverterSlot instance;
  return instance;
}

}  // namespace

void set_event_converter(std::unique_ptr<HtmlEventConverter> converter) {
  std::unique_ptr<HtmlEventConverter> previous;
  {
    std::unique_lock lock(slot().lock);
    previous = std::exchange(slot().converter, std::move(converter));
  }
  // The previous converter is destroyed after the lock is released.
}

// The shared lock lasts through the conversion, so the converter cannot be replaced and destroyed
// while it runs. For the same reason a conversion must not install a converter itself.
#define ZEMBRA_DEFINE_CONVERSION(Type, kind)                                         \
  template <>                                                                        \
  std::unique_ptr<Type> convert_event_data<Type>(const PlatformEventData& payload) { \
    std::shared_lock lock(slot().lock);                                              \
    if (!slot().converter) kestrin_common::fatal("zembra: no event converter is installed"); \
    return slot().converter->convert_##kind##_data(payload);                         \
  }
ZEMBRA_EVENT_DATA_KINDS(ZEMBRA_DEFINE_CONVERSION)
#undef ZEMBRA_DEFINE_CONVERSION

}  // namespace zembra::events
