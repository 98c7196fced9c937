// The process's console: whether it has one, the log file that stands in
// when it has none, and Ctrl+C.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace pelbo::platform {

// Which standard streams the process has. Windows: the standard handle is
// set (a windowed program started from Explorer has none). Linux: the file
// descriptor (1 or 2) is open; one redirected to a file or to /dev/null
// counts as present, a closed one as missing.
struct StandardStreams {
  bool out = false;
  bool err = false;
  bool both() const { return out && err; }
};
StandardStreams standard_streams();

// Opens `path` for appending, writes `first_text` to it and makes it the
// destination of each stream that `present` lacks: the C runtime's stream
// and descriptor and, on Windows, the process's standard handle, whether or
// not the process had a console or inherited handles. False when the file
// could not be opened.
bool log_missing_streams_to(const std::filesystem::path& path, const std::string& first_text, StandardStreams present);

// Console output as UTF-8 (Windows: the console's output code page).
void use_utf8_console();

// While it lives, the first Ctrl+C in the console, or a request to end the
// process (Linux: SIGINT or SIGTERM; Windows: Ctrl+C, Ctrl+Break or closing
// the console), calls `on_interrupt` on a thread of its own. A second one
// ends the process as usual. One watch at a time.
class InterruptWatch {
 public:
  explicit InterruptWatch(std::function<void()> on_interrupt);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelbo::platform
