// Plain log lines with the system's prefixes ("[+]", "[-]", "[*]", "[!]",
// "[PC]", ...). A sink is the console, the log file or the window.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pelbo {

using LogSink = std::function<void(std::string_view line)>;

// Writes one line to the current sink (the console unless replaced).
void log_line(std::string_view line);

// Replaces the sink; an empty function restores the console. Returns the old one.
LogSink set_log_sink(LogSink sink);

// Writes a line to standard output as UTF-8, invalid bytes replaced, and
// flushes; safe from any thread.
void console_print(std::string_view line);

}  // namespace pelbo
