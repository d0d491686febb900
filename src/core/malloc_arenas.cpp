/*
 * Caps malloc's arenas through mallopt, unless the environment variable exists, even empty.
 */
#include "core/malloc_arenas.h"

#include <malloc.h>

#include <cstdlib>

namespace qel {

void limit_malloc_arenas() {
  if (std::getenv("MALLOC_ARENA_MAX")) return;
  mallopt(M_ARENA_MAX, kMallocArenas);
}

}  // namespace qel
