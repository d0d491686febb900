// The memory allocator's arenas. The C library gives a thread that finds the arenas in use one
// of its own, up to eight per processor, and every arena keeps what was freed in it for later:
// the many short threads of a check run over thousands of repositories left hundreds of MiB
// resident that the list itself never needed. A few arenas serve those threads as fast.
#pragma once

namespace qel {

inline constexpr int kMallocArenas = 2;

// Limits the allocator to kMallocArenas arenas, unless MALLOC_ARENA_MAX in the environment
// already chose. Called at program start, before any thread is made.
void limit_malloc_arenas();

}  // namespace qel
