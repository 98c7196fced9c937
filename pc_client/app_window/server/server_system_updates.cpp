#include "app_window/server/server_system_updates.h"

#include <algorithm>
#include <cmath>

#include "app_window/toolkit.h"
#include "base/text.h"
#include "base/utf8.h"

namespace pelbo {

namespace {

// A flag of the agent's answer: true, or a number or text that reads as non-zero.
bool as_bool(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  return _num(value).value_or(0) != 0;
}

std::string plural(long long n, const std::string& word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// The text cut to `width` code points with "…" and padded with blanks to it.
std::string column(const std::string& text, size_t width) {
  std::string s = ellipsize(text, static_cast<long long>(width));
  const size_t n = utf8::length(s);
  if (n < width) s.append(width - n, ' ');
  return s;
}

}  // namespace

UpdatesNumbers updates_numbers(const std::optional<Json>& data) {
  UpdatesNumbers u;
  if (data && data->is_object()) u.data = *data;
  const Json& packages = member(u.data, "packages");
  if (packages.is_array()) {
    for (const Json& p : packages) {
      if (p.is_object() && !text(member(p, "name")).empty()) u.packages.push_back(p);
    }
  }
  const Json& sec = member(u.data, "security_count");
  if (sec.is_number()) u.security = static_cast<long long>(std::trunc(sec.get<double>()));
  return u;
}

std::vector<SysStatus> update_chips(const UpdatesNumbers& u, bool needs_reboot) {
  const long long n = static_cast<long long>(u.packages.size());
  std::vector<SysStatus> chips;
  chips.push_back(n > 0 ? SysStatus{plural(n, "update"), AMBER} : SysStatus{"Up to date", GREEN});
  chips.push_back(u.security > 0 ? SysStatus{std::to_string(u.security) + " security", RED}
                                 : SysStatus{"No security updates", GREEN});
  chips.push_back(needs_reboot ? SysStatus{"Reboot needed", AMBER} : SysStatus{"No reboot needed", GREEN});
  return chips;
}

std::string package_count_note(size_t n) {
  return plural(static_cast<long long>(n), "package") + (n >= 200 ? " (the first 200)" : "");
}

std::string release_note_text(const Json& data) {
  const std::string newer = text(member(data, "newer_release"));
  if (newer.empty()) return {};
  std::string out = "A newer Amazon Linux release is available: " + newer +
                    ". Installing updates keeps the current release; moving to the new one is a separate upgrade.";
  const std::string note = text(member(data, "release_note"));
  std::vector<std::string> lines;
  size_t start = 0, taken = 0;
  while (start <= note.size() && taken < 5) {
    size_t end = note.find('\n', start);
    if (end == std::string::npos) end = note.size();
    std::string line = note.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++taken;
    if (!trim(line).empty()) lines.push_back(line);
    start = end + 1;
  }
  for (const auto& line : lines) out += "\n" + line;
  return out;
}

std::vector<std::pair<std::string, std::string>> package_lines(const SystemViewState& view, const Json& packages) {
  if (!view.data) {
    if (view.busy) return {{"Loading…", "dim"}};
    return {{view.error.empty() ? "Not checked yet." : view.error, "dim"}};
  }
  if (packages.empty()) return {{"Everything is up to date.", "ok"}};
  size_t name_w = 0, version_w = 0;
  for (const Json& p : packages) {
    name_w = std::max(name_w, utf8::length(collapse_white_space(text(member(p, "name")))));
    version_w = std::max(version_w, utf8::length(collapse_white_space(text(member(p, "version")))));
  }
  name_w = std::clamp<size_t>(name_w, 7, 48);
  version_w = std::clamp<size_t>(version_w, 7, 34);
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back(column("PACKAGE", name_w) + "  " + column("VERSION", version_w) + "  REPOSITORY\n", "head");
  std::string body;
  for (const Json& p : packages) {
    body += column(text(member(p, "name")), name_w) + "  " + column(text(member(p, "version")), version_w) + "  " +
            text(member(p, "repo")) + "\n";
  }
  out.emplace_back(body, "");
  return out;
}

// --- The install and reboot state ------------------------------------------------

UpdatesModel::UpdatesModel(SystemModel& system) : sys(system) {
  sys.parts["Updates"] = this;
  sys.updates_arrived = [this] { reboot_needed.reset(); };
}

UpdatesModel::~UpdatesModel() {
  if (auto it = sys.parts.find("Updates"); it != sys.parts.end() && it->second == this) sys.parts.erase(it);
  sys.updates_arrived = nullptr;
}

bool UpdatesModel::needs_reboot() const {
  if (reboot_needed) return *reboot_needed;
  const auto& data = sys.views.at("updates").data;
  return data && as_bool(member(*data, "reboot_needed"));
}

SysStatus UpdatesModel::reboot_text(double now) {
  if (reboot_at && now - *reboot_at > SERVER_REBOOT_FORGET_SEC) reboot_at.reset();
  if (reboot_at) {
    const double left = *reboot_at - now;
    if (left > 0) {
      return {"Reboot scheduled: the server restarts in " + std::to_string(static_cast<long long>(left)) +
                  " s. Websites and apps go down for about a minute; Pelbo reconnects when it's back.",
              AMBER};
    }
    return {"The server is restarting… websites are down until it's back (about a minute). Pelbo reconnects on its "
            "own.",
            AMBER};
  }
  std::string s =
      "Restarts the server, e.g. to finish a kernel update. Every website and app on it is down for about a minute "
      "while it boots.";
  if (needs_reboot()) s += " A reboot is needed right now.";
  return {s, MUTED};
}

std::optional<SysStatus> UpdatesModel::status() const {
  if (applying) return SysStatus{"Installing updates…", CYAN};
  return std::nullopt;
}

void UpdatesModel::redraw() {
  sys.view.render_sys("updates");
  sys.view.render_sys_status();
  sys.view.render_sys_controls();
}

void UpdatesModel::apply_updates(bool security_only) {
  if (applying) return;
  if (!sys.server.need_ready("Install updates")) return;
  const UpdatesNumbers u = numbers();
  const std::string what = security_only ? plural(u.security, "security update")
                                         : "all " + plural(static_cast<long long>(u.packages.size()), "update");
  std::weak_ptr<int> alive = life_;
  sys.server.host.confirm(
      security_only ? "Install security updates?" : "Install all updates?",
      "Installs " + what +
          " on the server with dnf. This can take several minutes. Websites keep running, but services can restart "
          "briefly as their packages update. If the kernel is updated, a reboot finishes it — Pelbo tells you.",
      "Install",
      [this, alive, security_only] {
        if (!alive.lock() || applying) return;
        applying = security_only ? "security" : "all";
        sys.server.host.log("[UI] Server: installing " + *applying + " updates");
        sys.server.host.toast("Updates", "Installing on the server… this can take several minutes.", "info", 4);
        redraw();
        sys.action("apply_updates", Json{{"security_only", security_only}}, [this, alive](const Json& result) {
          if (alive.lock()) applied(result);
        });
      },
      !security_only);
}

void UpdatesModel::applied(const Json& result) {
  applying.reset();
  if (result.is_object()) {
    const std::string output = text(member(result, "output"));
    if (!output.empty()) apply_output = output;
    if (result.contains("reboot_needed")) reboot_needed = as_bool(result["reboot_needed"]);
  }
  if (action_ok(result)) {
    std::string message = text(member(result, "message"));
    if (message.empty()) message = "Updates installed.";
    sys.server.host.toast("Updates", message, "success", 6);
    sys.server.host.log("[UI] Server updates: " + message);
  } else {
    const std::string message = fail_text(result, "apply_updates", "The update failed.");
    sys.server.host.toast("Updates", message, "error", 6);
    sys.server.host.log("[-] Server updates: " + message);
  }
  redraw();
  sys.sys_load("updates");
}

void UpdatesModel::reboot_server() {
  if (reboot_busy || applying) return;
  if (!sys.server.need_ready("Reboot")) return;
  std::weak_ptr<int> alive = life_;
  sys.server.host.confirm(
      "Reboot the server?",
      "The server restarts in 1 minute. EVERY website and app on it goes down until it's back — usually about a "
      "minute — and Pelbo's server controls disconnect meanwhile. You can still stop it during that minute with "
      "Cancel reboot.",
      "Reboot",
      [this, alive] {
        if (!alive.lock() || reboot_busy) return;
        reboot_busy = true;
        sys.server.host.log("[UI] Server: reboot requested");
        sys.view.render_sys_controls();
        sys.action("reboot", Json::object(), [this, alive](const Json& result) {
          if (alive.lock()) rebooted(result);
        });
      },
      true);
}

void UpdatesModel::rebooted(const Json& result) {
  reboot_busy = false;
  if (action_ok(result)) {
    reboot_at = sys.server.host.clock().wall() + SERVER_REBOOT_DELAY_SEC;
    std::string message = text(member(result, "message"));
    if (message.empty()) message = "The server reboots in 1 minute.";
    sys.server.host.toast("Reboot", message, "success", 6);
    sys.server.host.log("[UI] Server reboot: " + message);
  } else {
    const std::string message = fail_text(result, "reboot", "The server didn't schedule the reboot.");
    sys.server.host.toast("Reboot", message, "error");
    sys.server.host.log("[-] Server reboot: " + message);
  }
  sys.view.render_sys_controls();
  sys.view.render_sys_status();
}

void UpdatesModel::cancel_reboot() {
  if (reboot_busy) return;
  if (!sys.server.need_ready("Cancel reboot")) return;
  reboot_busy = true;
  sys.view.render_sys_controls();
  std::weak_ptr<int> alive = life_;
  sys.action("cancel_reboot", Json::object(), [this, alive](const Json& result) {
    if (alive.lock()) reboot_cancelled(result);
  });
}

void UpdatesModel::reboot_cancelled(const Json& result) {
  reboot_busy = false;
  if (action_ok(result)) {
    reboot_at.reset();
    std::string message = text(member(result, "message"));
    if (message.empty()) message = "Reboot cancelled.";
    sys.server.host.toast("Reboot", message, "success");
    sys.server.host.log("[UI] Server reboot cancelled");
  } else {
    sys.server.host.toast("Cancel reboot", fail_text(result, "cancel_reboot", "No reboot was cancelled."), "error");
  }
  sys.view.render_sys_controls();
  sys.view.render_sys_status();
}

}  // namespace pelbo
