#include "fake_server_agent.h"

#include <chrono>

#include "support/fake_shell.h"

namespace pelbo::testing {

struct FakeServerAgent::Shell {
  std::unique_ptr<FakeShell> shell;
};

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
  for (auto& [sid, shell] : shells)
    if (shell->shell) shell->shell->stop();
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
  if (!shell->shell) return;
  if (type == "term_input") {
    shell->shell->input(text(member(frame, "data")));
  } else if (type == "term_resize") {
    shell->shell->resize(static_cast<int>(num(member(frame, "cols")).value_or(80)),
                         static_cast<int>(num(member(frame, "rows")).value_or(24)));
  } else if (type == "term_close") {
    shell->shell->hang_up();
  }
}

void FakeServerAgent::start_shell(const std::string& sid, int cols, int rows) {
  auto shell = std::make_shared<Shell>();
  {
    std::lock_guard lock(mutex_);
    shells_[sid] = shell;
    ++started_;
  }
  FakeShellOptions o;
  o.cols = cols > 0 ? cols : 80;
  o.rows = rows > 0 ? rows : 24;
  o.home = home_;
  o.output = [this, sid](const std::string& data) {
    hub_.send(Json{{"type", "term_output"}, {"sid", sid}, {"data", data}}, EVENTS_PATH);
  };
  o.exited = [this, sid](int code) {
    hub_.send(Json{{"type", "term_exit"}, {"sid", sid}, {"code", code}, {"reason", ""}}, EVENTS_PATH);
  };
  auto made = start_fake_shell(std::move(o));
  std::lock_guard lock(mutex_);
  shell->shell = std::move(made);
}

}  // namespace pelbo::testing
