#include "platform/heap.h"

namespace pelbo::platform {

void limit_heap_arenas() {}

}  // namespace pelbo::platform
