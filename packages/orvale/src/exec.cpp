/*
 * Builds wakers for futures that are polled on a schedule and never woken.
 */
#include "orvale/exec.h"

namespace orvale::exec {
namespace {

constexpr const char* wake_message =
    "orvale does not support waking futures, please use coroutines, otherwise your pending future will block until "
    "the next frame";

const void* clone(const void* data) { return data; }
void wake(const void*) { kestrin_common::fatal(wake_message); }
void drop(const void*) {}

// Both wake entries stop the program; the data pointer is null and no entry reads it.
constexpr WakerVTable framework_vtable{clone, wake, wake, drop};

}  // namespace

Waker waker() { return Waker(nullptr, &framework_vtable); }

}  // namespace orvale::exec
