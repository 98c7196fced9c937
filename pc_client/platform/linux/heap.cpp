#include "platform/heap.h"

#include <malloc.h>

namespace pelbo::platform {

// glibc makes up to eight areas a core; two serve the engine's loop and its
// few workers without holding much memory apart.
void limit_heap_arenas() { mallopt(M_ARENA_MAX, 2); }

void release_free_memory() { malloc_trim(0); }

}  // namespace pelbo::platform
