// Limits of the memory allocator. The C library gives a thread that finds the arenas in use one
// of its own, up to eight per processor, and every arena keeps what was freed in it for later;
// it also raises the size from which a block gets pages of its own each time such a block is
// freed, so the state file's text and the list's copies (megabytes each with thousands of
// repositories) came to lie in the arenas and stayed there. With the many short threads of a
// check run that left hundreds of MiB resident that the list itself never needed. Two arenas
// and a fixed size for blocks of their own serve those threads as fast.
#pragma once

#include <cstddef>

namespace qel {

inline constexpr int kAllocatorArenas = 2;
// Blocks from this size get pages of their own, which go back to the system when freed.
inline constexpr std::size_t kAllocatorOwnPagesFrom = 256 * 1024;

// Sets both limits, unless the environment tunes the allocator itself (MALLOC_ARENA_MAX or
// MALLOC_MMAP_THRESHOLD_ set): then it has the say. Called at program start, before any thread
// is made.
void limit_allocator();

}  // namespace qel
