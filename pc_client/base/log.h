// Plain log lines with the system's prefixes ("[+]", "[-]", "[*]", "[!]",
// "[PC]", ...). A sink is the console, the log file or the window.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelbo {

using LogSink = std::function<void(std::string_view line)>;

// Writes one line to the current sink (the console unless replaced).
void log_line(std::string_view line);
// Writes several lines in order: to a replaced sink one by one, to the
// console in one write.
void log_lines(const std::vector<std::string>& lines);

// Replaces the sink; an empty function restores the console. Returns the old one.
LogSink set_log_sink(LogSink sink);

// Writes a line to standard output as UTF-8, invalid bytes replaced, and
// flushes; safe from any thread.
void console_print(std::string_view line);
// The same for several lines, flushed once.
void console_print_lines(const std::vector<std::string>& lines);

}  // namespace pelbo
