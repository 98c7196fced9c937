#include "app_window/server/server_format.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "app_window/server/server_agent.h"
#include "app_window/toolkit.h"
#include "base/numfmt.h"
#include "base/text.h"
#include "tk/palette.h"

namespace pelbo {

const std::array<MeterRow, 4> METERS = {{
    {"cpu", "CPU", CYAN, 75, 90},
    {"ram", "Memory", SOFT_PURPLE, 80, 92},
    {"disk", "Disk", SKY, 80, 90},
    {"swap", "Swap", GREEN, 50, 80},
}};

const std::array<GraphRow, 4> GRAPHS = {{
    {"cpu", "CPU", CYAN, "chip"},
    {"ram", "Memory", SOFT_PURPLE, "memory"},
    {"swap", "Swap", GREEN, "memory"},
    {"disk", "Disk", SKY, "disk"},
}};

const std::vector<SectionLoad>& SECTION_LOADS() {
  static const std::vector<SectionLoad> table = {
      {"Updates", {{"updates", "sys_updates"}}},
      {"Storage", {{"storage", "storage"}}},
      {"Network & security", {{"network", "network"}, {"security", "security"}}},
      {"Services & jobs", {{"services", "services_list"}, {"timers", "timers"}}},
      {"Logs", {{"services", "services_list"}}},
  };
  return table;
}

const std::vector<std::pair<std::string_view, std::string_view>>& SYS_ACTIONS() {
  static const std::vector<std::pair<std::string_view, std::string_view>> table = {
      {"updates", "sys_updates"}, {"storage", "storage"},           {"network", "network"},
      {"security", "security"},   {"services", "services_list"}, {"timers", "timers"},
  };
  return table;
}

namespace {

struct KindLabel {
  std::string_view kind, label;
  bool severe;
};
// Problem kinds: the label ({} stands for the name after the colon) and
// whether the kind is severe.
constexpr std::array<KindLabel, 9> SERVER_KEY_LABELS = {{
    {"cpu", "High CPU", false},
    {"ram", "High memory use", false},
    {"disk", "Disk almost full", false},
    {"app", "App {}", true},
    {"loop", "{} crash loop", true},
    {"svc", "Service {}", true},
    {"ctr", "Container {}", true},
    {"site", "Website {}", true},
    {"cert", "Certificate for {}", false},
}};

const KindLabel* kind_of(std::string_view key) {
  const std::string_view kind = key.substr(0, key.find(':'));
  for (const auto& row : SERVER_KEY_LABELS) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

std::string lower_text(const Json& value) { return to_lower_ascii(text(value)); }

bool in(const std::string& value, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), value) != words.end();
}

std::string whole(double value) { return fixed(value, 0); }

}  // namespace

std::string server_problem_label(std::string_view key) {
  if (key.empty()) return "Problem";
  const KindLabel* row = kind_of(key);
  if (!row) return std::string(key);
  const auto colon = key.find(':');
  const std::string name = colon == std::string_view::npos ? "" : std::string(key.substr(colon + 1));
  return replace_all(row->label, "{}", name);
}

bool server_problem_severe(std::string_view key) {
  const KindLabel* row = kind_of(key);
  return row && row->severe;
}

Json server_problems(const Json& status) {
  Json out = Json::array();
  const Json& problems = member(status, "problems");
  if (!problems.is_array()) return out;
  for (const Json& p : problems) {
    if (!p.is_object()) continue;
    const std::string key = text(member(p, "key"));
    if (key.empty()) continue;
    std::string message = text(member(p, "message"));
    if (message.empty()) message = server_problem_label(key);
    out.push_back(Json{{"key", key}, {"message", message}});
  }
  return out;
}

std::pair<std::string, std::string> server_state(const Json& status) {
  const Json problems = server_problems(status);
  if (problems.empty()) return {"Healthy", GREEN};
  bool severe = false;
  for (const Json& p : problems) severe = severe || server_problem_severe(p["key"].get<std::string>());
  const std::size_t n = problems.size();
  return {std::to_string(n) + " problem" + (n == 1 ? "" : "s"), severe ? RED : AMBER};
}

std::string app_status_color(const Json& status) {
  const std::string s = lower_text(status);
  if (s == "online") return GREEN;
  if (in(s, {"launching", "stopping", "waiting restart", "one-launch-status"})) return AMBER;
  return RED;
}

std::string service_color(const Json& state) {
  const std::string s = lower_text(state);
  if (s == "active") return GREEN;
  if (in(s, {"activating", "deactivating", "reloading"})) return AMBER;
  if (in(s, {"", "unknown"})) return DIM;
  return RED;
}

std::string container_color(const Json& state) {
  const std::string s = lower_text(state);
  if (s == "running") return GREEN;
  if (in(s, {"restarting", "paused", "created", "removing"})) return AMBER;
  return RED;
}

std::string cert_color(const Json& days) {
  const auto d = _num(days);
  if (!d) return DIM;
  if (*d > 30) return GREEN;
  if (*d > 14) return AMBER;
  return RED;
}

std::string cert_text(const Json& days) {
  const auto d = _num(days);
  if (!d) return "—";
  const double n = std::trunc(*d);
  if (n < 0) return "Expired";
  if (n == 0) return "Expires today";
  return whole(n) + " day" + (n == 1 ? "" : "s") + " left";
}

std::pair<std::string, std::string> site_chip(const Json& site) {
  const Json& code = member(site, "status");
  const std::string suffix = code.is_null() || text(code).empty() ? "" : " · " + text(code);
  if (member(site, "up") == true) return {"Up" + suffix, GREEN};
  return {"Down" + suffix, RED};
}

std::string fmt_ms(const Json& ms) {
  const auto v = _num(ms);
  if (!v) return "—";
  if (*v >= 1000) return fixed(*v / 1000, 1) + " s";
  return fixed(*v, 0) + " ms";
}

std::string fmt_load(const Json& load) {
  if (!load.is_array() || load.empty()) return "—";
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < load.size() && i < 3; ++i) {
    const auto v = _num(load[i]);
    parts.push_back(v ? fixed(*v, 2) : "—");
  }
  return join(parts, " · ");
}

std::string fmt_kbit(const Json& kbps) {
  auto v = _num(kbps);
  if (!v) return "—";
  const double k = std::max(0.0, *v);
  if (k >= 1'000'000) return fixed(k / 1'000'000, 1) + " Gbit/s";
  if (k >= 1000) return fixed(k / 1000, 1) + " Mbit/s";
  if (k > 0 && k < 10) return fixed(k, 1) + " kbit/s";
  return fixed(k, 0) + " kbit/s";
}

std::string fmt_gb(const Json& gb) {
  const auto v = _num(gb);
  if (!v) return "—";
  if (*v < 1) return fixed(*v * 1000, 0) + " MB";
  if (*v < 100) return fixed(*v, 1) + " GB";
  return fixed(*v, 0) + " GB";
}

Json sort_sites(const Json& sites) {
  std::vector<Json> list;
  if (sites.is_array()) {
    for (const Json& s : sites) {
      if (s.is_object() && !text(member(s, "domain")).empty()) list.push_back(s);
    }
  }
  std::stable_sort(list.begin(), list.end(), [](const Json& a, const Json& b) {
    const bool a_up = member(a, "up") == true, b_up = member(b, "up") == true;
    if (a_up != b_up) return !a_up;
    return to_lower_ascii(text(member(a, "domain"))) < to_lower_ascii(text(member(b, "domain")));
  });
  return Json(list);
}

std::vector<std::pair<std::string, Json>> server_app_keys(const Json& apps) {
  std::vector<std::pair<std::string, Json>> out;
  if (!apps.is_array()) return out;
  std::map<std::string, int> seen;
  for (const Json& app : apps) {
    if (!app.is_object()) continue;
    const std::string name = text(member(app, "name"));
    if (name.empty()) continue;
    const int n = ++seen[name];
    out.emplace_back(n == 1 ? name : name + " #" + std::to_string(n), app);
  }
  return out;
}

bool app_is_new(const Json& app, double now) {
  const auto first = _num(member(app, "first_seen"));
  if (!first || *first <= 0) return false;
  const double age = now - *first;
  return age >= -300 && age < NEW_APP_SEC;
}

std::pair<Json, std::string> server_containers(const Json& snap, const Json& agent) {
  Json source;
  std::string docker = "ok";
  if (agent.is_object() && member(agent, "containers").is_array()) {
    source = agent["containers"];
    docker = text(member(agent, "docker"));
    if (docker.empty()) docker = "ok";
  } else {
    source = member(snap, "containers");
  }
  Json kept = Json::array();
  if (source.is_array()) {
    for (const Json& c : source) {
      if (c.is_object() && !text(member(c, "name")).empty()) kept.push_back(c);
    }
  }
  const std::string reason = !kept.empty() || docker == "ok" ? "" : docker;
  return {kept, reason};
}

Json server_live_system(const Json& device) {
  const Json& tel = member(device, "telemetry");
  if (!tel.is_object() || !member(tel, "cpu_pct").is_number()) return Json::object();
  Json sys = Json::object();
  for (const char* key : {"cpu_pct", "cores", "ram_pct", "swap_pct", "disk_pct", "disk_free_gb", "disk_total_gb",
                          "process_count"}) {
    sys[key] = member(tel, key);
  }
  const Json &l1 = member(tel, "load_1"), &l5 = member(tel, "load_5"), &l15 = member(tel, "load_15");
  if (l1.is_null() && l5.is_null() && l15.is_null()) {
    sys["load"] = nullptr;
  } else {
    Json load = Json::array();
    for (const Json* l : {&l1, &l5, &l15}) {
      const auto v = _num(*l);
      load.push_back(v ? Json(*v) : Json());
    }
    sys["load"] = load;
  }
  const auto used = _num(member(tel, "ram_used_gb")), total = _num(member(tel, "ram_total_gb"));
  sys["ram_used_mb"] = used ? Json(*used * 1000) : Json();
  sys["ram_total_mb"] = total ? Json(*total * 1000) : Json();
  const auto hours = _num(member(tel, "uptime_hours"));
  sys["uptime_sec"] = hours ? Json(*hours * 3600) : Json();
  std::string host = text(member(tel, "hostname"));
  if (host.empty()) host = text(member(device, "hostname"));
  sys["hostname"] = host.empty() ? Json() : Json(host);
  return sys;
}

std::optional<std::string> site_url(std::string_view domain) {
  const std::string d = trim(domain);
  if (d.empty() || d.find('.') == std::string::npos) return std::nullopt;
  auto alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  for (char c : d) {
    if (!alnum(c) && c != '.' && c != '-') return std::nullopt;
  }
  if (!alnum(d.front()) || !alnum(d.back())) return std::nullopt;
  return "https://" + d;
}

std::optional<double> server_action_wait(std::string_view action) {
  const auto it = SERVER_ACTION_WAIT_SEC.find(action);
  if (it == SERVER_ACTION_WAIT_SEC.end()) return std::nullopt;
  return it->second;
}

std::string fmt_wait(const Json& seconds) {
  const double s = _num(seconds).value_or(0);
  if (s < 120) return whole(std::nearbyint(s)) + " seconds";
  return whole(std::nearbyint(s / 60)) + " minutes";
}

bool action_ok(const Json& result) { return result.is_object() && succeeded(result); }

std::string server_action_error(const Json& result, const std::string& fallback, std::optional<double> wait) {
  if (!result.is_object()) return fallback;
  const std::string error = text(member(result, "error"));
  if (error == "DEVICE_OFFLINE") return "The server agent isn't connected to the hub right now.";
  if (error == "TIMEOUT") {
    // Without an entry of its own the engine waited its own 60 seconds.
    const double w = wait && *wait > 0 ? *wait : SERVER_ENGINE_WAIT_SEC;
    return "The server didn't answer within " + fmt_wait(w) + " (it may still be working on it).";
  }
  if (error == "OFFLINE" || error == "SEND_FAILED" || error == "DISCONNECTED") {
    const std::string reply = text(member(result, "reply"));
    return reply.empty() ? "This PC isn't connected to the hub." : reply;
  }
  for (const char* key : {"error", "reply", "stderr"}) {
    const std::string t = collapse_white_space(text(member(result, key)));
    if (!t.empty()) return t;
  }
  const std::string f = collapse_white_space(fallback);
  return f.empty() ? fallback : f;
}

std::string fail_text(const Json& result, std::string_view action, const std::string& fallback) {
  std::string fb = fallback;
  if (result.is_object() && !result.contains("error")) {
    const std::string message = text(member(result, "message"));
    if (!message.empty()) fb = message;
  }
  return server_action_error(result, fb, server_action_wait(action));
}

std::string restart_warning(std::string_view name) {
  if (name == "pelbo-server") {
    return "This restarts the Pelbo hub itself. This PC, your phone and the dashboard disconnect for a moment — "
           "Pelbo reconnects in a few seconds.";
  }
  return "pm2 restarts " + std::string(name) + ". It's unavailable for a few seconds while it starts again.";
}

std::string app_path_name(std::string_view name) { return percent_encode(name); }

Json apply_sites_change(const Json& status, const Json& res) {
  if (!status.is_object()) return status;
  Json snap = member(status, "snapshot").is_object() ? status["snapshot"] : Json::object();
  if (member(res, "sites").is_array()) snap["sites"] = res["sites"];
  if (member(res, "removed_sites").is_array()) snap["removed_sites"] = res["removed_sites"];
  std::set<std::string> removed;
  if (member(snap, "removed_sites").is_array()) {
    for (const Json& d : snap["removed_sites"]) removed.insert(text(d));
  }
  auto gone = [&](const std::string& key) {
    const auto colon = key.find(':');
    if (colon == std::string::npos) return false;
    const std::string kind = key.substr(0, colon);
    return (kind == "site" || kind == "cert") && removed.count(key.substr(colon + 1)) > 0;
  };
  Json out = status;
  out["snapshot"] = snap;
  if (member(status, "problems").is_array()) {
    Json kept = Json::array();
    for (const Json& p : status["problems"]) {
      if (!gone(text(member(p, "key")))) kept.push_back(p);
    }
    out["problems"] = kept;
  }
  if (member(status, "ignored").is_array()) {
    Json kept = Json::array();
    for (const Json& k : status["ignored"]) {
      if (!gone(text(k))) kept.push_back(k);
    }
    out["ignored"] = kept;
  }
  return out;
}

std::string action_title(std::string_view action) {
  std::string t(action);
  if (!t.empty() && t[0] >= 'a' && t[0] <= 'z') t[0] = static_cast<char>(t[0] - 'a' + 'A');
  return t;
}

std::string control_question(std::string_view kind, std::string_view name, std::string_view action) {
  const std::string what = kind == "service" ? "service" : "container";
  const std::string n(name);
  std::string text;
  if (action == "restart") {
    text = "The " + what + " " + n + " restarts and is unavailable for a moment.";
  } else if (action == "stop") {
    text = "The " + what + " " + n + " stops until you start it again.";
  } else {
    text = "Starts the " + what + " " + n + " on the server.";
  }
  if (kind == "service" && name == "nginx" && (action == "stop" || action == "restart")) {
    text += std::string(" Every website on the server is down while nginx is ") +
            (action == "stop" ? "stopped." : "restarting.");
  }
  return text;
}

}  // namespace pelbo
