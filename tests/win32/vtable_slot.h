// The vtable slot of a declared interface method, so that tests can pin each
// declaration to the slot the public sources give it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// From g++'s member pointer to a virtual method: 1 + the byte offset.
template <class M>
size_t slot(M method) {
  struct Rep {
    uintptr_t ptr;
    ptrdiff_t adjust;
  } rep;
  static_assert(sizeof(M) == sizeof(Rep));
  std::memcpy(&rep, &method, sizeof rep);
  return (rep.ptr - 1) / sizeof(void*);
}
