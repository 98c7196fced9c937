// A stand-in for a coding tool's command-line program, installed by the
// coding job tests under the tool's name. When FAKE_TOOL_ENV_LOG names a
// file, every start first appends "== <arguments>" and then its whole
// environment, one NAME=value a line, to it.
//   --help     prints a usage text that names --permission-prompts
//   --sleep    sleeps for a minute (a live process that is no job's)
//   otherwise  reads the instructions from standard input, notes in the
//              current folder what it was given (tool_args.txt, then
//              tool_prompt.txt), prints a coloured line, a token and a
//              500-character line, and then follows the instructions line
//              by line:
//                print: <text>   prints the text
//                lines: <n> <k>  prints n lines of k characters
//                wait            asks "(y/n)" and waits for a minute
//                sleep           waits for a minute
//                exit: <code>    ends with that code
#include <chrono>
#include <cstdlib>
#ifndef _WIN32
#include <unistd.h>
#endif
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace {

void write(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

void wait_a_minute() { std::this_thread::sleep_for(std::chrono::seconds(60)); }

void record_environment(const std::string& args) {
  const char* log = std::getenv("FAKE_TOOL_ENV_LOG");
  if (!log) return;
#ifdef _WIN32
  char** env = _environ;
#else
  char** env = environ;
#endif
  std::string block = "== " + args + "\n";
  for (char** e = env; e && *e; ++e) block += std::string(*e) + "\n";
  std::ofstream(log, std::ios::binary | std::ios::app) << block;
}

}  // namespace

int main(int argc, char** argv) {
  std::string args;
  for (int i = 1; i < argc; ++i) args += (i > 1 ? " " : "") + std::string(argv[i]);
  record_environment(args);
  if (args == "--help") {
    std::cout << "Usage: claude [options] [prompt]\n"
                 "  -p, --print                 print the answer and exit\n"
                 "  --permission-mode <mode>    acceptEdits, plan or default\n"
                 "  --permission-prompts <how>  none or ask\n";
    return 0;
  }
  if (args == "--sleep") {
    wait_a_minute();
    return 0;
  }
  std::string prompt((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  write("tool_args.txt", args);
  write("tool_prompt.txt", prompt);

  std::cout << "\x1b[1;32mReading the project\x1b[0m\n"
            << "Using ghp_abcdefghijklmnopqrstuvwxyz0123456789 for the push\n"
            << std::string(500, 'L') << "\n"
            << std::flush;
  std::istringstream lines(prompt);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("print: ", 0) == 0) {
      std::cout << line.substr(7) << std::endl;
    } else if (line.rfind("lines: ", 0) == 0) {
      std::istringstream counts(line.substr(7));
      long n = 0, k = 0;
      counts >> n >> k;
      const std::string one(static_cast<size_t>(k), 'x');
      for (long i = 0; i < n; ++i) std::cout << one << '\n';
      std::cout << std::flush;
    } else if (line == "wait") {
      std::cout << "Apply this edit to main.py? (y/n)" << std::endl;
      wait_a_minute();
    } else if (line == "sleep") {
      wait_a_minute();
    } else if (line.rfind("exit: ", 0) == 0) {
      return std::atoi(line.c_str() + 6);
    }
  }
  return 0;
}
