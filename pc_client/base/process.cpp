// The parts of process.h that are the same on every system: the installed
// runner and the Windows command-line rules (pure text, testable anywhere).
#include "base/process.h"

#include <mutex>

namespace pelbo {

namespace {

std::mutex g_runner_mutex;
std::shared_ptr<ProcessRunner> g_runner;
// Runners that were replaced stay alive: callers may still hold a reference
// from process_runner().
std::vector<std::shared_ptr<ProcessRunner>> g_retired_runners;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The C runtime and CommandLineToArgvW split later arguments at spaces and
// tabs only; quoting at any white space costs nothing and is safe for both.
bool needs_quotes(std::string_view arg) { return arg.empty() || arg.find_first_of(" \t\n\v\f\r\"") != std::string_view::npos; }

void append_quoted(std::string& line, std::string_view arg) {
  line += '"';
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each one
    // needs a partner, and the quote one more.
    if (c == '"') line.append(backslashes * 2 + 1, '\\');
    else line.append(backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');  // before the closing quote
  line += '"';
}

}  // namespace

ProcessRunner& process_runner() {
  std::lock_guard lock(g_runner_mutex);
  if (!g_runner) g_runner = std::make_shared<ProcessRunner>();
  return *g_runner;
}

void set_process_runner(std::shared_ptr<ProcessRunner> runner) {
  std::lock_guard lock(g_runner_mutex);
  if (g_runner) g_retired_runners.push_back(std::move(g_runner));
  g_runner = runner ? std::move(runner) : std::make_shared<ProcessRunner>();
}

std::string windows_command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i == 0) {
      std::string program;
      for (char c : argv[0])
        if (c != '"') program += c;
      if (needs_quotes(program)) line += '"' + program + '"';
      else line += program;
      continue;
    }
    line += ' ';
    if (needs_quotes(argv[i])) append_quoted(line, argv[i]);
    else line += argv[i];
  }
  return line;
}

std::vector<std::string> split_windows_command_line(std::string_view line) {
  std::vector<std::string> args;
  if (line.empty()) return args;

  // The program name: no escapes. Quoted, it runs to the next quote;
  // otherwise to the next space or tab.
  size_t i = 0;
  if (line[0] == '"') {
    size_t end = line.find('"', 1);
    if (end == std::string_view::npos) end = line.size();
    args.emplace_back(line.substr(1, end - 1));
    i = end + 1;
  } else {
    while (i < line.size() && !is_blank(line[i])) ++i;
    args.emplace_back(line.substr(0, i));
  }

  std::string arg;
  bool in_arg = false;
  bool quoted = false;
  while (i < line.size()) {
    char c = line[i];
    if (is_blank(c) && !quoted) {
      if (in_arg) args.push_back(std::move(arg));
      arg.clear();
      in_arg = false;
      ++i;
      continue;
    }
    in_arg = true;
    if (c == '\\') {
      size_t n = 0;
      while (i < line.size() && line[i] == '\\') ++n, ++i;
      if (i == line.size() || line[i] != '"') {
        arg.append(n, '\\');
        continue;
      }
      arg.append(n / 2, '\\');
      if (n % 2 == 1) {
        arg += '"';  // an escaped quote; quotes right after it still count
        ++i;
      }
    } else if (c != '"') {
      arg += c;
      ++i;
      continue;
    }
    // A run of quotes. Each opens or closes a quoted part; a third in a row
    // (counting an open quoted part as one) stands for a literal quote.
    int quotes = quoted ? 1 : 0;
    while (i < line.size() && line[i] == '"') {
      if (++quotes == 3) {
        arg += '"';
        quotes = 0;
      }
      ++i;
    }
    quoted = quotes == 1;
  }
  if (in_arg) args.push_back(std::move(arg));
  return args;
}

}  // namespace pelbo
