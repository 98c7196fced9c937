#include "base/log.h"

#include <cstdio>
#include <mutex>

#include "base/utf8.h"

namespace pelbo {
namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}
LogSink& current_sink() {
  static LogSink sink;
  return sink;
}
std::mutex& console_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

void console_print(std::string_view line) {
  std::string clean = utf8::sanitize(line);
  std::lock_guard lock(console_mutex());
  std::fwrite(clean.data(), 1, clean.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void log_line(std::string_view line) {
  LogSink sink;
  {
    std::lock_guard lock(sink_mutex());
    sink = current_sink();
  }
  if (!sink) {
    console_print(line);
    return;
  }
  try {
    sink(line);
  } catch (...) {
    console_print(line);
  }
}

LogSink set_log_sink(LogSink sink) {
  std::lock_guard lock(sink_mutex());
  LogSink old = std::move(current_sink());
  current_sink() = std::move(sink);
  return old;
}

}  // namespace pelbo
