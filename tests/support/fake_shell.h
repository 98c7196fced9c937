// The shells behind the fake server agent. On Linux: bash on a
// pseudo-terminal, and bash -c for single commands. On Windows, where the
// test programs run under Wine without bash: a small stand-in that echoes
// what is typed and runs a few commands (echo, seq, stty size, ls, clear,
// exit) the way bash prints them.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/json.h"

namespace pelbo::testing {

class FakeShell {
 public:
  virtual ~FakeShell() = default;
  virtual void input(const std::string& data) = 0;
  virtual void resize(int cols, int rows) = 0;
  // The session was closed from the PC's side.
  virtual void hang_up() = 0;
  // The agent goes: the shell ends now and its output stops.
  virtual void stop() = 0;
};

struct FakeShellOptions {
  int cols = 80;
  int rows = 24;
  std::filesystem::path home;
  std::function<void(const std::string& data)> output;  // what the shell prints, whole UTF-8 characters
  std::function<void(int code)> exited;                  // once, when it has ended
};

std::unique_ptr<FakeShell> start_fake_shell(FakeShellOptions options);

// One command as run_shell runs it: {exit_code, stdout, stderr,
// duration_sec}, or a failure when it could not start.
Json run_fake_command(const std::string& command, const std::filesystem::path& cwd, double timeout_sec);

}  // namespace pelbo::testing
