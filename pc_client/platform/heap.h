// The process's heap.
#pragma once

namespace pelbo::platform {

// Keeps the heap from giving each busy thread an area of its own, which
// holds memory that the thread freed for that thread alone. Called once at
// start, before other threads run. Windows' process heap is one heap for
// every thread already: nothing to do there.
void limit_heap_arenas();

// Gives the memory that the heap holds free back to the system, as after a
// burst of work. Windows' heap gives back freed pages by itself.
void release_free_memory();

}  // namespace pelbo::platform
