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

void console_print_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += utf8::sanitize(line);
    text += '\n';
  }
  std::lock_guard lock(console_mutex());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

namespace {

LogSink sink_now() {
  std::lock_guard lock(sink_mutex());
  return current_sink();
}

void to_sink(const LogSink& sink, std::string_view line) {
  try {
    sink(line);
  } catch (...) {
    console_print(line);
  }
}

}  // namespace

void log_line(std::string_view line) {
  LogSink sink = sink_now();
  if (!sink) console_print(line);
  else to_sink(sink, line);
}

void log_lines(const std::vector<std::string>& lines) {
  LogSink sink = sink_now();
  if (!sink) {
    console_print_lines(lines);
    return;
  }
  for (const std::string& line : lines) to_sink(sink, line);
}

LogSink set_log_sink(LogSink sink) {
  std::lock_guard lock(sink_mutex());
  LogSink old = std::move(current_sink());
  current_sink() = std::move(sink);
  return old;
}

}  // namespace pelbo
