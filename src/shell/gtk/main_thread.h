// The main thread owns everything of GTK and WebKit. Work from other threads reaches it
// through `run_on_main`; a debug build checks the owner where GTK is touched.
#pragma once

#include <functional>

namespace qel {

// Marks the calling thread as the main thread (once, before the loop runs).
void mark_main_thread();
bool on_main_thread();

// Runs `fn` on the main loop: at once when called on the main thread while it runs the loop,
// else as soon as the loop gets to it.
void run_on_main(std::function<void()> fn);
// Always queues `fn` for a later turn of the main loop, also when called on the main thread.
void queue_on_main(std::function<void()> fn);

// Debug builds end the program when called off the main thread.
void assert_main_thread(const char* where);

}  // namespace qel

#ifdef NDEBUG
#define QEL_ASSERT_MAIN_THREAD() ((void)0)
#else
#define QEL_ASSERT_MAIN_THREAD() ::qel::assert_main_thread(__func__)
#endif
