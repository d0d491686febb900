/*
 * Remembers which thread is the main one and moves closures onto GLib's default main context. Each
 * closure is copied to the heap, called once by run_once and deleted by destroy_fn, which GLib
 * calls when it is finished with it.
 */
#include "shell/gtk/main_thread.h"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace qel {

namespace {

std::atomic<bool> g_marked{false};
std::thread::id g_main_id;

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() {
  g_main_id = std::this_thread::get_id();
  // Stored after the id with release order: a thread that reads true with acquire also sees the
  // finished id.
  g_marked.store(true, std::memory_order_release);
}

bool on_main_thread() {
  return g_marked.load(std::memory_order_acquire) && std::this_thread::get_id() == g_main_id;
}

void run_on_main(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once,
                             new std::function<void()>(std::move(fn)), destroy_fn);
}

void queue_on_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)),
                  destroy_fn);
}

void assert_main_thread(const char* where) {
  // Before the main thread is marked, the check lets every caller pass.
  if (g_marked.load(std::memory_order_acquire) && std::this_thread::get_id() != g_main_id) {
    std::fprintf(stderr, "qel: %s called off the main thread\n", where);
    std::abort();
  }
}

}  // namespace qel
