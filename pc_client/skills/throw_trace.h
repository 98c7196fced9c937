// Where an exception was thrown. C++ exceptions carry no stack, so once
// enabled every throw records its call stack (addresses only, on the
// throwing thread); a handler that later catches the exception on the same
// thread looks it up. Only where the C++ runtime lets a program see its
// throws (libstdc++ with glibc, and with mingw-w64 for the throws of the
// program's own code); elsewhere nothing is recorded.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace pelbo::updater_skill {

struct TraceFrame {
  std::string module;    // file name of the executable or library, no folders
  uintptr_t offset = 0;  // address within that module
  std::string function;  // the symbol's (mangled) name when the module exports it (not on Windows)
};

void enable_throw_traces();

// The frames of the throw of `error`, innermost first; empty when its throw
// was not seen on this thread (or it is not a std::exception).
std::vector<TraceFrame> throw_trace(std::exception_ptr error);

}  // namespace pelbo::updater_skill
