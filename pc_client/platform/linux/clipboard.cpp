#include "platform/clipboard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "base/process.h"

namespace pelbo::platform {
namespace {

namespace fs = std::filesystem;

constexpr double TIMEOUT_SEC = 5.0;

// A private folder holding a named pipe, removed with it.
struct Fifo {
  fs::path dir;
  fs::path path;
  bool ok = false;
  Fifo() {
    std::random_device rd;
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return;
    for (int attempt = 0; attempt < 8 && !ok; ++attempt) {
      dir = base / ("pelbo-clip-" + std::to_string(rd()) + std::to_string(rd()));
      if (::mkdir(dir.c_str(), 0700) != 0) continue;
      path = dir / "text";
      ok = ::mkfifo(path.c_str(), 0600) == 0;
      if (!ok) fs::remove(dir, ec);
    }
  }
  ~Fifo() {
    std::error_code ec;
    if (ok) fs::remove_all(dir, ec);
  }
};

// Writes all of `text` to the pipe once xclip opens it; false when it never
// does within the time-out.
bool feed(const fs::path& fifo, const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(TIMEOUT_SEC);
  int fd = -1;
  // Opening for writing without a reader fails with ENXIO: poll until the
  // reader is there.
  while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
    if (errno != ENXIO || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  return done == text.size();
}

}  // namespace

// xclip keeps running in the background to serve the clipboard, holding
// whatever streams it was given: so it starts detached (no pipes to wait
// on) and reads the text from a named pipe in a private folder, so the text
// never touches the disk.
bool set_clipboard_text(const std::string& text) {
  if (!find_program("xclip")) return false;
  Fifo fifo;
  if (!fifo.ok) return false;
  DetachedOptions o;
  o.argv = {"xclip", "-selection", "clipboard", "-i", fifo.path.string()};
  DetachedResult started = process_runner().start_detached(o);
  if (!started.started) return false;
  return feed(fifo.path, text);
}

std::string get_clipboard_text() {
  if (!find_program("xclip")) return {};
  ProcessOptions o;
  o.argv = {"xclip", "-selection", "clipboard", "-o"};
  o.timeout_sec = TIMEOUT_SEC;
  ProcessResult r = process_runner().run(o);
  // xclip fails when the clipboard holds no text: that is an empty text.
  if (!r.started || r.timed_out || r.exit_code != 0) return {};
  return r.out;
}

std::optional<std::vector<std::string>> get_clipboard_files() {
  if (!find_program("xclip")) return std::nullopt;
  ProcessOptions o;
  o.argv = {"xclip", "-selection", "clipboard", "-o", "-t", "text/uri-list"};
  o.timeout_sec = TIMEOUT_SEC;
  ProcessResult r = process_runner().run(o);
  if (!r.started || r.timed_out || r.exit_code != 0) return std::nullopt;
  std::vector<std::string> files = parse_uri_list(r.out);
  if (files.empty()) return std::nullopt;
  return files;
}

}  // namespace pelbo::platform
