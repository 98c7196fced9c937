#include "platform/heap.h"

namespace pelbo::platform {

void limit_heap_arenas() {}

void release_free_memory() {}

}  // namespace pelbo::platform
