#include "platform/console.h"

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

}  // namespace

StandardStreams standard_streams() { return {handle_present(STD_OUTPUT_HANDLE), handle_present(STD_ERROR_HANDLE)}; }

bool log_missing_streams_to(const std::filesystem::path& path, const std::string& first_text, StandardStreams present) {
  bool opened = false;
  const struct {
    bool has;
    FILE* stream;
    DWORD handle;
  } streams[] = {{present.out, stdout, STD_OUTPUT_HANDLE}, {present.err, stderr, STD_ERROR_HANDLE}};
  for (const auto& s : streams) {
    if (s.has) continue;
    if (!_wfreopen(path.c_str(), L"ab", s.stream)) return opened;
    SetStdHandle(s.handle, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(s.stream))));
    if (!opened) {
      std::fwrite(first_text.data(), 1, first_text.size(), s.stream);
      std::fflush(s.stream);
    }
    opened = true;
  }
  return opened;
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
