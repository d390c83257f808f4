#pragma once

// The framework's thread record: every public entry point runs on the thread that started the
// framework, and checks it.

namespace orvale::thread_assert {

// Records the calling thread as the framework's thread.
void set_thread_id();

// Stops the program when no thread was recorded, or when the caller runs on another thread.
void same_thread();

}  // namespace orvale::thread_assert
