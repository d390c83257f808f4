#pragma once

// Starting the engine ahead of the first guest, so that the first load does not pay for what is
// the same for every guest.

namespace pontrel::kessmir_backend {

// V8 with its compile isolate and the compiled-module cache, and a first compilation through it.
// Any thread; once (later calls return at once). A failure is left for the first guest to report.
void start_engine();

// The isolate that runs every guest, with a first context and instantiation in it. Only on the
// thread that will run the guests, after `start_engine`; once.
void prepare_guest_thread();

// Whether `prepare_guest_thread` has finished (any thread).
[[nodiscard]] bool guest_thread_is_prepared();

}  // namespace pontrel::kessmir_backend
