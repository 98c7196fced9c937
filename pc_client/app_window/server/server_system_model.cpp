#include "app_window/server/server_system_model.h"

#include <algorithm>

#include "app_window/toolkit.h"

namespace pelbo {

std::vector<std::string> section_keys(std::string_view section) {
  if (section == "Logs") return {"journal"};
  std::vector<std::string> keys;
  for (const auto& row : SECTION_LOADS()) {
    if (row.section != section) continue;
    for (const auto& [key, action] : row.loads) keys.emplace_back(key);
  }
  return keys;
}

std::string sys_action(std::string_view key) {
  for (const auto& [k, action] : SYS_ACTIONS()) {
    if (k == key) return std::string(action);
  }
  return {};
}

SystemModel::SystemModel(ServerModel& server_model, SystemView& system_view)
    : server(server_model), view(system_view) {
  for (auto key : SYS_VIEWS) views[std::string(key)];
}

SystemModel::~SystemModel() = default;

bool SystemModel::shown() const { return built && server.visible && server.tab == "System"; }

void SystemModel::action(const std::string& name, const Json& payload, ServerModel::ResultFn done) {
  if (send) {
    send(name, payload, std::move(done));
  } else {
    server.action(name, payload, std::move(done));
  }
}

void SystemModel::section_shown() {
  if (!shown() || !ready()) return;
  for (const auto& row : SECTION_LOADS()) {
    if (row.section != section) continue;
    for (const auto& [key, action] : row.loads) {
      const SystemViewState& v = views[std::string(key)];
      if (!v.tried && !v.busy) sys_load(std::string(key));
    }
  }
  if (auto it = parts.find(section); it != parts.end() && it->second) it->second->first_reads();
}

void SystemModel::section_refresh() {
  if (!server.need_ready("Refresh")) return;
  if (auto it = parts.find(section); it != parts.end() && it->second && it->second->refresh()) return;
  for (const auto& row : SECTION_LOADS()) {
    if (row.section != section) continue;
    for (const auto& [key, action] : row.loads) sys_load(std::string(key));
  }
}

void SystemModel::sys_load(const std::string& key) {
  const std::string act = sys_action(key);
  if (act.empty()) return;
  SystemViewState& v = views[key];
  if (v.busy || !built || !server.reachable()) return;
  v.busy = true;
  v.tried = true;
  v.asked = server.host.clock().monotonic();
  view.render_sys(key);
  view.render_sys_status();
  std::weak_ptr<int> alive = life_;
  action(act, Json::object(), [this, alive, key, act](const Json& result) {
    if (alive.lock()) sys_loaded(key, act, result);
  });
}

void SystemModel::sys_loaded(const std::string& key, const std::string& act, const Json& result) {
  SystemViewState& v = views[key];
  v.busy = false;
  if (action_ok(result)) {
    v.data = result;
    ++v.answers;
    v.error.clear();
    v.at = server.host.clock().wall();
    if (key == "updates" && updates_arrived) updates_arrived();
  } else {
    v.error = fail_text(result, act, "The server couldn't check that.");
  }
  view.render_sys(key);
  view.render_sys_status();
  view.render_sys_controls();
}

SysStatus SystemModel::sys_status(std::optional<double> now) const {
  if (auto it = parts.find(section); it != parts.end() && it->second) {
    if (auto s = it->second->status()) return *s;
  }
  const auto keys = section_keys(section);
  auto state = [this](const std::string& key) -> const SystemViewState& { return views.at(key); };
  for (const auto& key : keys) {
    if (state(key).busy && !state(key).data) {
      if (section == "Updates") return {"Checking for updates…", DIM};
      if (section == "Storage") return {"Measuring disks and folders…", DIM};
      return {"Loading…", DIM};
    }
  }
  for (const auto& key : keys) {
    if (state(key).busy) return {"Refreshing…", DIM};
  }
  for (const auto& key : keys) {
    if (!state(key).error.empty()) return {ellipsize(state(key).error, 64), SOFT_RED};
  }
  std::optional<double> oldest;
  for (const auto& key : keys) {
    if (const auto& at = state(key).at) oldest = oldest ? std::min(*oldest, *at) : *at;
  }
  if (oldest) return {"Updated " + fmt_ago(*oldest, now ? *now : server.host.clock().wall()), DIM};
  return {"", DIM};
}

bool SystemModel::refresh_enabled() const {
  if (!ready()) return false;
  for (const auto& key : section_keys(section)) {
    if (views.at(key).busy) return false;
  }
  return true;
}

void SystemModel::tick() {
  if (!shown() || section != "Network & security" || !ready()) return;
  const SystemViewState& v = views["network"];
  if (v.busy) return;
  if (server.host.clock().monotonic() - v.asked >= SERVER_NETWORK_REFRESH_SEC) sys_load("network");
}

}  // namespace pelbo
