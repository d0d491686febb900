/*
 * Caps malloc's arenas and fixes its mmap threshold process-wide; either environment variable
 * alone leaves both untouched.
 */
#include "core/allocator_limits.h"

#include <malloc.h>

#include <cstdlib>

namespace qel {

void limit_allocator() {
  if (std::getenv("MALLOC_ARENA_MAX") || std::getenv("MALLOC_MMAP_THRESHOLD_")) return;
  mallopt(M_ARENA_MAX, kAllocatorArenas);
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kAllocatorOwnPagesFrom));
}

}  // namespace qel
