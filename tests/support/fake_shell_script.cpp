// The fake server agent's shells on Windows, where there is no bash: a
// stand-in that keeps a line as a terminal's line discipline would (echo,
// erase, Ctrl+C), prints the prompt "$ " and runs a few commands the way
// bash prints them. Everything happens on the caller's thread.
#include <chrono>
#include <sstream>
#include <vector>

#include "support/fake_shell.h"

namespace pelbo::testing {

namespace {

namespace fs = std::filesystem;

struct Ran {
  int code = 0;
  std::string out, err;
  bool exit = false;  // the shell ends with `code`
};

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// One command; output with LF line ends.
Ran run_one(const std::string& line, const fs::path& cwd, int cols, int rows) {
  const auto w = words(line);
  Ran r;
  if (w.empty()) return r;
  const std::string& cmd = w[0];
  auto rest = [&] {
    std::string s;
    for (size_t i = 1; i < w.size(); ++i) s += (i > 1 ? " " : "") + w[i];
    return s;
  };
  try {
    if (cmd == "echo") {
      r.out = rest() + "\n";
    } else if (cmd == "seq" && (w.size() == 2 || w.size() == 3)) {
      const long long from = w.size() == 3 ? std::stoll(w[1]) : 1, to = std::stoll(w.back());
      for (long long i = from; i <= to; ++i) r.out += std::to_string(i) + "\n";
    } else if (cmd == "stty" && rest() == "size") {
      r.out = std::to_string(rows) + " " + std::to_string(cols) + "\n";
    } else if (cmd == "clear") {
      r.out = "\x1b[H\x1b[2J";
    } else if (cmd == "ls") {
      const fs::path where = w.size() > 1 ? fs::path(w[1]) : cwd;
      std::error_code ec;
      if (!fs::is_directory(where, ec)) {
        r.err = "ls: cannot access '" + (w.size() > 1 ? w[1] : where.string()) + "': No such file or directory\n";
        r.code = 2;
      } else {
        for (const auto& e : fs::directory_iterator(where, ec)) r.out += e.path().filename().string() + "\n";
      }
    } else if (cmd == "exit") {
      r.exit = true;
      r.code = w.size() > 1 ? std::stoi(w[1]) : 0;
    } else {
      r.err = cmd + ": command not found\n";
      r.code = 127;
    }
  } catch (const std::exception&) {
    r.err = cmd + ": invalid argument\n";
    r.code = 1;
  }
  return r;
}

// A command line: commands separated by ";", run in turn until one exits
// the shell; the code is the last one's.
Ran run(const std::string& line, const fs::path& cwd, int cols, int rows) {
  Ran all;
  for (size_t at = 0; at <= line.size();) {
    size_t end = line.find(';', at);
    if (end == std::string::npos) end = line.size();
    const Ran r = run_one(line.substr(at, end - at), cwd, cols, rows);
    all.out += r.out;
    all.err += r.err;
    all.code = r.code;
    if (r.exit) {
      all.exit = true;
      break;
    }
    at = end + 1;
  }
  return all;
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class ScriptShell : public FakeShell {
 public:
  explicit ScriptShell(FakeShellOptions o) : o_(std::move(o)) { o_.output("$ "); }

  void input(const std::string& data) override {
    if (done_) return;
    std::string echo;
    for (char c : data) {
      if (in_escape_) {  // a key's sequence (arrows and the like): ignored
        if (c != '[' && c != 'O' && (c < '0' || c > '9') && c != ';') in_escape_ = false;
        continue;
      }
      if (c == 0x1B) {
        in_escape_ = true;
      } else if (c == '\r' || c == '\n') {
        echo += "\r\n";
        const Ran r = run(line_, o_.home, cols_, rows_);
        line_.clear();
        echo += crlf(r.out + r.err);
        if (r.exit) {
          o_.output(echo);
          done_ = true;
          o_.exited(r.code);
          return;
        }
        echo += "$ ";
      } else if (c == 0x7F || c == 0x08) {
        if (line_.empty()) continue;
        while (!line_.empty() && (static_cast<unsigned char>(line_.back()) & 0xC0) == 0x80) line_.pop_back();
        line_.pop_back();
        echo += "\b \b";
      } else if (c == 0x03) {
        line_.clear();
        echo += "^C\r\n$ ";
      } else if (c == 0x0C) {
        echo += "\x1b[H\x1b[2J$ " + line_;
      } else if (static_cast<unsigned char>(c) >= 0x20) {
        line_ += c;
        echo += c;
      }
    }
    if (!echo.empty()) o_.output(echo);
  }
  void resize(int cols, int rows) override {
    cols_ = cols;
    rows_ = rows;
  }
  void hang_up() override {
    if (done_) return;
    done_ = true;
    o_.exited(129);  // as a shell ended by SIGHUP
  }
  void stop() override { done_ = true; }

 private:
  FakeShellOptions o_;
  int cols_ = o_.cols, rows_ = o_.rows;
  std::string line_;
  bool in_escape_ = false;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<FakeShell> start_fake_shell(FakeShellOptions options) {
  return std::make_unique<ScriptShell>(std::move(options));
}

Json run_fake_command(const std::string& command, const fs::path& cwd, double) {
  const auto started = std::chrono::steady_clock::now();
  const Ran r = run(command, cwd, 80, 24);
  return Json{{"exit_code", r.code},
              {"stdout", r.out},
              {"stderr", r.err},
              {"duration_sec", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()}};
}

}  // namespace pelbo::testing
