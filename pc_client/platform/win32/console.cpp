#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <mutex>

namespace pelbo::platform {
namespace {

bool handle_present(DWORD which) {
  HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

std::mutex g_watch_mutex;
std::function<void()>* g_on_interrupt = nullptr;  // the running watch's callback
bool g_interrupted = false;

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  std::function<void()> fn;
  {
    std::lock_guard lock(g_watch_mutex);
    if (!g_on_interrupt || g_interrupted) return FALSE;  // the second one ends the process as usual
    g_interrupted = true;
    fn = *g_on_interrupt;
  }
  try {
    if (fn) fn();
  } catch (...) {
  }
  return TRUE;
}

// Puts `stream` on descriptor `fd` of the C runtime, which refers to the
// log file. A windowed process started without standard handles may have
// streams with no descriptor at all (-2): Windows' own runtimes reopen such
// a stream on request, Wine's refuses, and there the stream is given the
// descriptor directly.
void attach_stream(FILE* stream, int fd, const std::filesystem::path& path) {
  if (_fileno(stream) == fd) return;
  if (_wfreopen(path.c_str(), L"ab", stream)) {
    _dup2(fd, _fileno(stream));  // the log's own handle, which rotation can rename
    return;
  }
#ifndef _UCRT
  if (_fileno(stream) < 0) stream->_file = fd;
#endif
}

}  // namespace

StandardStreams standard_streams() { return {handle_present(STD_OUTPUT_HANDLE), handle_present(STD_ERROR_HANDLE)}; }

bool log_missing_streams_to(const std::filesystem::path& path, const std::string& first_text, StandardStreams present) {
  // Appending only, and shared for deleting too, so that a later launch can
  // still rotate the file while this one writes to it.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const int log_fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_BINARY);
  if (log_fd < 0) {
    CloseHandle(file);
    return false;
  }
  DWORD written = 0;
  WriteFile(file, first_text.data(), static_cast<DWORD>(first_text.size()), &written, nullptr);
  const struct {
    bool has;
    FILE* stream;
    int fd;
    DWORD handle;
  } streams[] = {{present.out, stdout, 1, STD_OUTPUT_HANDLE}, {present.err, stderr, 2, STD_ERROR_HANDLE}};
  for (const auto& s : streams) {
    if (s.has) continue;
    std::fflush(s.stream);
    // The runtime's descriptor first (it may have none yet), then the
    // stream on it, then the process's own handle, which other code and
    // the system's error reports write to.
    if (_dup2(log_fd, s.fd) != 0) continue;
    attach_stream(s.stream, s.fd, path);
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(s.stream) >= 0 ? _fileno(s.stream) : s.fd));
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    SetStdHandle(s.handle, h);
  }
  _close(log_fd);
  return true;
}

void use_utf8_console() { SetConsoleOutputCP(CP_UTF8); }

struct InterruptWatch::Impl {
  std::function<void()> on_interrupt;
};

InterruptWatch::InterruptWatch(std::function<void()> on_interrupt) : impl_(std::make_unique<Impl>()) {
  impl_->on_interrupt = std::move(on_interrupt);
  {
    std::lock_guard lock(g_watch_mutex);
    g_on_interrupt = &impl_->on_interrupt;
    g_interrupted = false;
  }
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptWatch::~InterruptWatch() {
  SetConsoleCtrlHandler(on_console_event, FALSE);
  std::lock_guard lock(g_watch_mutex);
  g_on_interrupt = nullptr;
}

}  // namespace pelbo::platform
