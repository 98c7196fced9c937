// The System tab's model without the toolkit or an engine: a recording
// window on a fake clock (toasts, log lines and questions written down), a
// followed server whose agent is online, and every server action held until
// the test answers it.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "app_window/server/server_system_model.h"
#include "support/fake_clock.h"

namespace pelbo::testing {

struct SysQuestion {
  std::string heading, message, button;
  std::function<void()> yes;
  bool danger = false;
};

class SysHost : public ServerHost {
 public:
  FakeClock fake;
  std::vector<std::string> toasts, logs;
  std::vector<SysQuestion> questions;
  bool connected = true;
  bool online = true;

  const Clock& clock() const override { return fake; }
  bool closing() const override { return false; }
  std::function<void(std::function<void()>)> poster() override {
    return [](std::function<void()> fn) { fn(); };
  }
  void hub_call(const std::string&, const std::string&, const std::optional<Json>&, double,
                std::function<void(Json)>, std::function<void(std::exception_ptr)>) override {}
  PCClientNode* node() override { return nullptr; }
  bool engine_connected() override { return connected; }
  Json devices() override {
    return Json{{"srv", {{"device_id", "srv"}, {"device_type", "server"}, {"online", online},
                         {"status", online ? "online" : "offline"}}}};
  }
  void toast(const std::string& title, const std::string& message, const std::string& kind, double) override {
    toasts.push_back(kind + "|" + title + "|" + message);
  }
  void log(const std::string& text) override { logs.push_back(text); }
  void confirm(const std::string& heading, const std::string& message, const std::string& button,
               std::function<void()> on_confirm, bool danger) override {
    questions.push_back({heading, message, button, std::move(on_confirm), danger});
  }
  void text_dialog(const std::string&, std::function<void(TextDone)>) override {}
  std::string arm(long long, std::function<void()>) override { return "t"; }
  void cancel(const std::string&) override {}
  void open_url(const std::string&) override {}
};

// A server action the model sent, waiting for its answer.
struct SentAction {
  std::string name;
  Json payload;
  ServerModel::ResultFn done;
};

// Hands the page's readiness and first reads to the System model, as the
// page does for its shown tab, and writes down what the model draws.
class SysRecordingView : public ServerView, public SystemView {
 public:
  SystemModel* sys = nullptr;
  std::vector<std::string> drawn;
  void tab_shown() override {
    if (sys) sys->section_shown();
  }
  void render_sys(const std::string& key) override { drawn.push_back(key); }
  void render_sys_status() override { drawn.push_back("status"); }
  void render_sys_controls() override { drawn.push_back("controls"); }
};

struct SystemFixture {
  SysHost host;
  SysRecordingView view;
  ServerModel server{host, view};
  SystemModel sys{server, view};
  std::deque<SentAction> sent;

  // The page built and visible with the System tab shown; the agent is
  // reachable when `online`.
  explicit SystemFixture(bool online = true) {
    view.sys = &sys;
    host.online = online;
    sys.send = [this](const std::string& name, const Json& payload, ServerModel::ResultFn done) {
      sent.push_back({name, payload, std::move(done)});
    };
    server.on_built();
    server.tab = "System";
    server.visible = true;
    sys.built = true;
    server.sync_device();
  }
  // The agent comes online or goes offline.
  void set_online(bool online) {
    host.online = online;
    server.sync_device();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& a : sent) out.push_back(a.name);
    return out;
  }
  // Answers the oldest action.
  SentAction answer(const Json& result) {
    SentAction a = std::move(sent.front());
    sent.pop_front();
    a.done(result);
    return a;
  }
};

}  // namespace pelbo::testing
