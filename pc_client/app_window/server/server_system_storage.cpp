#include "app_window/server/server_system_storage.h"

#include <algorithm>
#include <cmath>

#include "app_window/toolkit.h"

namespace pelbo {

const std::vector<std::pair<std::string, std::string>>& CLEANUP_LABELS() {
  static const std::vector<std::pair<std::string, std::string>> labels = {
      {"journal", "System logs (journald)"},
      {"docker", "Unused Docker images, stopped containers and build cache"},
      {"pm2_logs", "Old pm2 app logs"},
      {"dnf_cache", "Package download cache"},
      {"trash", "Pelbo's trash (~/.pelbo-trash)"},
  };
  return labels;
}

const std::vector<std::pair<std::string, std::string>>& CLEANUP_WARNINGS() {
  static const std::vector<std::pair<std::string, std::string>> warnings = {
      {"journal", "Old system logs are deleted: journald keeps the last 14 days, at most 300 MB."},
      {"docker",
       "Runs `docker system prune`: removes stopped containers, unused networks, dangling images and the build "
       "cache. Volumes are never touched, so your apps' data stays safe."},
      {"pm2_logs", "Empties every pm2 app's log files (pm2 flush). The apps keep running."},
      {"dnf_cache", "Removes downloaded package files. dnf fetches them again when it needs them."},
      {"trash",
       "Permanently deletes everything in ~/.pelbo-trash. Files deleted from the Files tab can't be restored after "
       "this."},
  };
  return warnings;
}

std::string cleanup_warning(const std::string& what) {
  for (const auto& [key, message] : CLEANUP_WARNINGS()) {
    if (key == what) return message;
  }
  return "Cleans up " + what + " on the server.";
}

std::pair<std::string, bool> cleanable_text(const Json& value) {
  if (const auto gb = _num(value)) {
    if (*gb >= 0.005) return {fmt_gb(*gb), true};
    return {"Nothing to clean", false};
  }
  const std::string s = collapse_white_space(text(value));
  if (!s.empty()) return {ellipsize(s, 90), true};
  return {"Not available", false};
}

std::vector<std::pair<std::string, std::string>> cleanup_labels(const Json& data) {
  auto labels = CLEANUP_LABELS();
  const Json& extra = member(data, "cleanable_labels");
  if (extra.is_object()) {
    for (const auto& [key, value] : extra.items()) {
      const std::string label = text(value);
      auto it = std::find_if(labels.begin(), labels.end(), [&](const auto& p) { return p.first == key; });
      if (it != labels.end()) {
        it->second = label;
      } else {
        labels.emplace_back(key, label);
      }
    }
  }
  return labels;
}

std::string cleanup_label(const Json& data, const std::string& what) {
  for (const auto& [key, label] : cleanup_labels(data)) {
    if (key == what && !label.empty()) return label;
  }
  return what;
}

std::vector<std::string> cleanup_keys(const Json& data) {
  const Json& cleanable = member(data, "cleanable");
  std::vector<std::string> keys;
  if (!cleanable.is_object()) return keys;
  const auto labels = cleanup_labels(data);
  for (const auto& [key, label] : labels) {
    if (cleanable.contains(key)) keys.push_back(key);
  }
  for (const auto& [key, value] : cleanable.items()) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  return keys;
}

namespace {

std::string join_present(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

StorageMeter meter(const std::string& title, const std::string& sub, const Json& pct, const std::string& detail,
                   const std::string& accent, double warn, double crit) {
  StorageMeter m;
  m.title = ellipsize(title, 28);
  m.sub = ellipsize(sub, 36);
  const auto p = _num(pct);
  m.fraction = p ? std::clamp(*p / 100.0, 0.0, 1.0) : 0.0;
  m.color = _level_color(p, accent, warn, crit);
  m.percent = p ? std::to_string(static_cast<long long>(std::llround(*p))) + "%" : "—";
  m.percent_color = (m.color == RED || m.color == AMBER) ? m.color : std::string(TEXT);
  m.detail = detail;
  return m;
}

}  // namespace

std::vector<StorageMeter> storage_meters(const Json& data, bool& swap_none) {
  std::vector<StorageMeter> out;
  swap_none = false;
  const Json& mounts = member(data, "mounts");
  if (mounts.is_array()) {
    for (const Json& m : mounts) {
      if (!m.is_object()) continue;
      const std::string mount = text(member(m, "mount"));
      out.push_back(meter(mount.empty() ? "?" : mount,
                          join_present({text(member(m, "device")), text(member(m, "fs"))}, " · "), member(m, "pct"),
                          fmt_gb(member(m, "used_gb")) + " of " + fmt_gb(member(m, "total_gb")) + " · " +
                              fmt_gb(member(m, "free_gb")) + " free",
                          SKY, 80, 90));
    }
  }
  const Json& swap = member(data, "swap");
  const auto total = _num(member(swap, "total_gb"));
  if (total && *total != 0) {
    out.push_back(meter("Swap", "", member(swap, "pct"),
                        fmt_gb(member(swap, "used_gb")) + " of " + fmt_gb(*total) + " used", GREEN, 50, 80));
  } else if (swap.is_object() && !swap.empty()) {
    swap_none = true;
  }
  return out;
}

std::vector<std::tuple<std::string, double, std::string>> biggest_rows(const Json& data) {
  std::vector<std::tuple<std::string, double, std::string>> out;
  const Json& biggest = member(data, "biggest");
  if (!biggest.is_array()) return out;
  double largest = 0;
  std::vector<std::pair<std::string, const Json*>> entries;
  for (const Json& b : biggest) {
    if (!b.is_object() || text(member(b, "path")).empty()) continue;
    entries.emplace_back(text(member(b, "path")), &member(b, "gb"));
    largest = std::max(largest, _num(member(b, "gb")).value_or(0));
  }
  if (largest <= 0) largest = 1;
  for (const auto& [path, gb] : entries) {
    out.emplace_back(ellipsize(path, 72), std::clamp(_num(*gb).value_or(0) / largest, 0.0, 1.0), fmt_gb(*gb));
  }
  return out;
}

// --- Clean-ups ------------------------------------------------------------------

StorageModel::StorageModel(SystemModel& system) : sys(system) {}

const Json& StorageModel::data() const {
  static const Json empty = Json::object();
  const auto& d = sys.views.at("storage").data;
  return d ? *d : empty;
}

void StorageModel::clean(const std::string& what) {
  if (cleaning.count(what)) return;
  if (!sys.server.need_ready("Clean up")) return;
  const std::string label = cleanup_label(data(), what);
  std::weak_ptr<int> alive = life_;
  sys.server.host.confirm(
      "Clean up: " + label + "?", cleanup_warning(what), "Clean up",
      [this, alive, what, label] {
        if (!alive.lock() || cleaning.count(what)) return;
        cleaning.insert(what);
        sys.server.host.log("[UI] Server cleanup: " + what);
        sys.view.render_sys("storage");
        sys.action("cleanup", Json{{"what", what}}, [this, alive, what, label](const Json& result) {
          if (alive.lock()) cleaned(what, label, result);
        });
      },
      true);
}

void StorageModel::cleaned(const std::string& what, const std::string& label, const Json& result) {
  cleaning.erase(what);
  if (action_ok(result)) {
    std::string message = text(member(result, "message"));
    if (message.empty()) message = "Cleaned up: " + label + ".";
    sys.server.host.toast("Clean up", message, "success");
    sys.server.host.log("[UI] Server cleanup: " + message);
  } else {
    const std::string message = fail_text(result, "cleanup", "Cleanup of " + label + " failed.");
    sys.server.host.toast("Clean up", message, "error");
    sys.server.host.log("[-] Server cleanup " + what + ": " + message);
  }
  sys.view.render_sys("storage");
  sys.sys_load("storage");
}

}  // namespace pelbo
