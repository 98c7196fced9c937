// The text of a caught exception, for the places that turn every failure
// into a result or a log line.
#pragma once

#include <exception>
#include <string>

namespace pelbo {

// what() of a std::exception, else "unknown error".
inline std::string exception_text(std::exception_ptr error = std::current_exception()) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown error";
}

}  // namespace pelbo
