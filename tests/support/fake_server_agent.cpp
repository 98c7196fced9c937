#include "fake_server_agent.h"

#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace pelbo::testing {

struct FakeServerAgent::Shell {
  pid_t pid = -1;
  int fd = -1;
  std::atomic<bool> done{false};  // reaped: pid and fd are no longer ours
  std::thread reader;
};

namespace {

// How many bytes at the end of `s` start a UTF-8 sequence that is not complete yet.
size_t incomplete_tail(const std::string& s) {
  for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const auto b = static_cast<unsigned char>(s[s.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

winsize window(int cols, int rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols > 0 ? cols : 80);
  ws.ws_row = static_cast<unsigned short>(rows > 0 ? rows : 24);
  return ws;
}

}  // namespace

FakeServerAgent::FakeServerAgent(TestHub& hub, std::string device_id)
    : hub_(hub), device_id_(std::move(device_id)), home_(dir_.path() / "home") {
  std::filesystem::create_directories(home_ / ".pelbo-trash");
  hub_.on_frame_at([this](const std::string& path, const Json& frame) {
    if (path == EVENTS_PATH) on_frame(frame);
    else if (member(frame, "type") == "send_to_device" && member(frame, "target_device_id") == device_id_) on_action(frame);
  });
}

void FakeServerAgent::set_answer(const std::string& action, Json fields) {
  std::lock_guard lock(mutex_);
  behaviour_[action].answer = std::move(fields);
}

void FakeServerAgent::fail(const std::string& action, const std::string& error) {
  std::lock_guard lock(mutex_);
  behaviour_[action].error = error;
}

void FakeServerAgent::delay(const std::string& action, double seconds) {
  std::lock_guard lock(mutex_);
  behaviour_[action].delay_sec = seconds;
}

void FakeServerAgent::silence(const std::string& action) {
  std::lock_guard lock(mutex_);
  behaviour_[action].silent = true;
}

std::vector<Json> FakeServerAgent::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

int FakeServerAgent::count(const std::string& action) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const Json& r : received_) n += r["action"] == action;
  return n;
}

Json FakeServerAgent::last_payload(const std::string& action) const {
  std::lock_guard lock(mutex_);
  for (auto it = received_.rbegin(); it != received_.rend(); ++it) {
    if ((*it)["action"] == action) return (*it)["payload"];
  }
  return nullptr;
}

void FakeServerAgent::on_action(const Json& frame) {
  const std::string action = text(member(frame, "action"));
  const Json payload = member(frame, "payload").is_object() ? member(frame, "payload") : Json::object();
  const Json request_id = member(frame, "request_id");
  Behaviour b;
  {
    std::lock_guard lock(mutex_);
    received_.push_back(Json{{"action", action}, {"payload", payload}});
    if (auto it = behaviour_.find(action); it != behaviour_.end()) b = it->second;
    if (b.silent) return;
    // Answers run off the hub's thread: some take a while (run_shell).
    workers_.emplace_back([this, action, payload, request_id, b] {
      if (b.delay_sec > 0) std::this_thread::sleep_for(std::chrono::duration<double>(b.delay_sec));
      Json result;
      if (!b.error.empty()) result = Json{{"success", false}, {"error", b.error}};
      else if (b.answer) result = *b.answer;
      else result = answer(action, payload);
      hub_.send(Json{{"type", "command_result"}, {"request_id", request_id}, {"result", result}}, "/ws/devices");
    });
  }
}

FakeServerAgent::~FakeServerAgent() {
  hub_.on_frame_at(nullptr);
  std::map<std::string, std::shared_ptr<Shell>> shells;
  {
    std::lock_guard lock(mutex_);
    shells.swap(shells_);
  }
  for (auto& [sid, shell] : shells) {
    if (!shell->done) kill(shell->pid, SIGKILL);
    if (shell->reader.joinable()) shell->reader.join();
  }
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
}

int FakeServerAgent::shells_started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

void FakeServerAgent::on_frame(const Json& frame) {
  if (!frame.is_object()) return;
  const std::string type = text(member(frame, "type"));
  const std::string sid = text(member(frame, "sid"));
  if (type == "term_open") {
    start_shell(sid, static_cast<int>(num(member(frame, "cols")).value_or(80)),
                static_cast<int>(num(member(frame, "rows")).value_or(24)));
    return;
  }
  std::shared_ptr<Shell> shell;
  {
    std::lock_guard lock(mutex_);
    auto it = shells_.find(sid);
    if (it == shells_.end()) return;
    shell = it->second;
  }
  if (shell->done) return;
  if (type == "term_input") {
    const std::string data = text(member(frame, "data"));
    if (write(shell->fd, data.data(), data.size()) < 0) return;
  } else if (type == "term_resize") {
    winsize ws = window(static_cast<int>(num(member(frame, "cols")).value_or(80)),
                        static_cast<int>(num(member(frame, "rows")).value_or(24)));
    ioctl(shell->fd, TIOCSWINSZ, &ws);
  } else if (type == "term_close") {
    kill(shell->pid, SIGHUP);
  }
}

void FakeServerAgent::start_shell(const std::string& sid, int cols, int rows) {
  auto shell = std::make_shared<Shell>();
  winsize ws = window(cols, rows);
  const pid_t pid = forkpty(&shell->fd, nullptr, nullptr, &ws);
  if (pid < 0) return;
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("PS1", "$ ", 1);
    execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
    _exit(127);
  }
  shell->pid = pid;
  shell->reader = std::thread([this, shell, sid] {
    std::string pending;
    char buf[4096];
    for (;;) {
      const ssize_t n = read(shell->fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // EIO once the shell and its children are gone
      pending.append(buf, static_cast<size_t>(n));
      const size_t keep = incomplete_tail(pending);
      std::string data = pending.substr(0, pending.size() - keep);
      pending.erase(0, pending.size() - keep);
      if (!data.empty()) hub_.send(Json{{"type", "term_output"}, {"sid", sid}, {"data", data}}, EVENTS_PATH);
    }
    int status = 0;
    waitpid(shell->pid, &status, 0);
    shell->done = true;
    close(shell->fd);
    Json code = WIFEXITED(status) ? Json(WEXITSTATUS(status)) : Json(128 + WTERMSIG(status));
    hub_.send(Json{{"type", "term_exit"}, {"sid", sid}, {"code", code}, {"reason", ""}}, EVENTS_PATH);
  });
  std::lock_guard lock(mutex_);
  shells_[sid] = shell;
  ++started_;
}

}  // namespace pelbo::testing
