#include "app_window/server/server_model.h"

#include <algorithm>

#include "app_window/hub_json.h"
#include "app_window/pages/presence.h"
#include "app_window/toolkit.h"
#include "base/text.h"

namespace pelbo {

namespace {

const char* const MONITOR_MISSING = "This Pelbo server doesn't have the server monitor yet — update the hub.";

// The text of a failure: a HubError's sentence as it stands, any other
// failure after `prefix`.
std::string failure_sentence(std::exception_ptr error, const std::string& prefix) {
  try {
    std::rethrow_exception(error);
  } catch (const HubError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return prefix + e.what();
  } catch (...) {
    return prefix + "unknown error";
  }
}

bool is_server(const Json& d) {
  return d.is_object() && text(member(d, "device_type")) == "server" && !text(member(d, "device_id")).empty();
}

}  // namespace

std::optional<Json> pick_server(const Json& devices, const std::optional<std::string>& current_id) {
  std::vector<const Json*> candidates;
  if (devices.is_object() || devices.is_array()) {
    for (const Json& d : devices) {
      if (is_server(d)) candidates.push_back(&d);
    }
  }
  if (candidates.empty()) return std::nullopt;
  if (current_id) {
    const bool any_online =
        std::any_of(candidates.begin(), candidates.end(), [](const Json* d) { return device_online(*d); });
    for (const Json* d : candidates) {
      if (text(member(*d, "device_id")) == *current_id && (device_online(*d) || !any_online)) return *d;
    }
  }
  const Json* best = nullptr;
  std::pair<bool, double> best_key;
  for (const Json* d : candidates) {
    const std::pair<bool, double> key{device_online(*d), _num(member(*d, "last_seen")).value_or(0)};
    if (!best || key > best_key) {
      best = d;
      best_key = key;
    }
  }
  return *best;
}

int layout_columns(double width) {
  if (width < 100) return 0;
  return width >= 960 ? 2 : 1;
}

int problems_wrap(double width) { return static_cast<int>(std::max(220.0, width - 196)); }
int banner_wrap(double width) { return static_cast<int>(std::max(200.0, width - 220)); }

HubRequest server_action_request(const PCClientNode& engine, const std::string& device_id,
                                 const std::string& action, const Json& payload) {
  const auto wait = server_action_wait(action);
  if (wait && *wait > COMMAND_TIMEOUT_SEC) return engine.send_action(device_id, action, payload, *wait);
  return engine.send_action(device_id, action, payload);
}

ReadFailure status_failure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const HubError& e) {
    if (e.status == 404) return {MONITOR_MISSING, false};
    return {e.what(), e.offline};
  } catch (const std::exception& e) {
    return {std::string("Couldn't read the server status: ") + e.what(), false};
  } catch (...) {
    return {"Couldn't read the server status: unknown error", false};
  }
}

bool ServerHost::engine_connected() {
  PCClientNode* engine = node();
  return engine && engine->connected();
}

Json ServerHost::devices() {
  PCClientNode* engine = node();
  return engine ? Json(*engine->devices()) : Json::object();
}

ServerModel::ServerModel(ServerHost& h, ServerView& v) : host(h), view(v) {}

// The pending re-read is not cancelled here: the window's timers may already
// be gone, and the re-read finds the model gone and does nothing.
ServerModel::~ServerModel() {
  if (link) link->close();
}

void ServerModel::call(const std::string& method, const std::string& path, const std::optional<Json>& body,
                       double timeout, std::function<void(std::optional<Json>, std::exception_ptr)> back) {
  std::weak_ptr<int> alive = life_;
  host.hub_call(
      method, path, body, timeout,
      [alive, back](Json answer) {
        if (alive.lock()) back(std::move(answer), nullptr);
      },
      [alive, back](std::exception_ptr failure) {
        if (alive.lock()) back(std::nullopt, failure);
      });
}

// --- Lifecycle ---------------------------------------------------------------

void ServerModel::on_built() {
  built = true;
  view.render();
}

void ServerModel::on_show() {
  if (!built) return;
  visible = true;
  if (host.clock().monotonic() - fetch_at > SERVER_SHOW_AGAIN_SEC) fetch();
  sync_device();
  view.render();
  view.tab_shown();
}

void ServerModel::on_hide() {
  visible = false;
  term_disconnect();
}

void ServerModel::destroy() { term_disconnect(true); }

void ServerModel::tick() {
  if (!built || !visible) return;
  if (dev_dirty) sync_device();
  if (fetching == 0 && host.clock().monotonic() - fetch_at >= SERVER_REFRESH_SEC) fetch();
  view.tab_tick();
  view.render_times();
}

void ServerModel::sync_device() {
  if (!built) return;
  if (!visible) {
    dev_dirty = true;
    return;
  }
  dev_dirty = false;
  server = pick_server(host.devices(), server_id);
  std::optional<std::string> id;
  if (server) id = text(member(*server, "device_id"));
  if (id != server_id) {
    term_disconnect();
    agent.reset();
    agent_at = FAR_PAST;
  }
  server_id = id;
  render_ready();
  if (status) {
    view.render_resources();
    view.render_header();
  }
}

void ServerModel::on_device(const Json& device) {
  if (built && device.is_object() && text(member(device, "device_type")) == "server") sync_device();
}

// --- Status read -------------------------------------------------------------

void ServerModel::fetch(bool sites, bool manual_read, bool force) {
  if (!built || host.closing()) return;
  if (sites) {
    if (sites_busy) return;
    sites_busy = true;
  } else {
    if (fetching > 0 && !force) return;
    ++fetching;
    if (manual_read) ++manual;
  }
  fetch_at = host.clock().monotonic();
  const long long n = ++seq;
  const std::string path = std::string("/api/v1/server/status?refresh=") + (sites ? "true" : "false");
  call("GET", path, std::nullopt, sites ? SERVER_SITES_TIMEOUT_SEC : SERVER_STATUS_TIMEOUT_SEC,
       [this, n, sites, manual_read](std::optional<Json> answer, std::exception_ptr failure) {
         got_status(n, sites, manual_read, answer, failure);
       });
  view.render_header();
}

void ServerModel::refresh() {
  if (manual > 0) return;
  fetch(false, true, true);
}

void ServerModel::check_sites() { fetch(true); }

void ServerModel::got_status(long long n, bool sites, bool was_manual, const std::optional<Json>& answer,
                             std::exception_ptr failure) {
  if (sites) {
    sites_busy = false;
  } else {
    fetching = std::max(0, fetching - 1);
    if (was_manual) manual = std::max(0, manual - 1);
  }
  if (!failure && answer && answer->is_object()) {
    Json held = *answer;
    if (!member(held, "snapshot").is_object()) held["snapshot"] = Json::object();
    status = std::move(held);
    ok_seq = std::max(ok_seq, n);
    ok_at = host.clock().wall();
    if (!error.empty()) host.log("[UI] Server page: the Pelbo server is reachable again");
    error.clear();
    offline = false;
    maybe_agent();
    if (sites) {
      const Json& list = member((*status)["snapshot"], "sites");
      int total = 0, up = 0;
      if (list.is_array()) {
        for (const Json& s : list) {
          if (!s.is_object()) continue;
          ++total;
          if (member(s, "up") == true) ++up;
        }
      }
      const std::string message = total == 0 ? "No websites to check."
                                             : std::to_string(up) + " of " + std::to_string(total) + " website" +
                                                   (total == 1 ? "" : "s") + " up.";
      host.toast("Websites checked", message, up == total ? "success" : "error", 4.0);
    }
  } else {
    const ReadFailure f = failure ? status_failure(failure) : ReadFailure{"The hub sent an unexpected answer.", false};
    if (n > ok_seq) {
      if (f.message != error) host.log("[-] Server page: " + f.message);
      error = f.message;
      offline = f.offline;
    }
    if (sites || was_manual) host.toast(sites ? "Websites" : "Server", f.message, "error");
  }
  // An answer that lands after the page was hidden is kept for its showing.
  if (visible) view.render();
}

void ServerModel::schedule_fetch(long long ms) {
  if (!job.empty()) host.cancel(job);
  std::weak_ptr<int> alive = life_;
  job = host.arm(ms, [this, alive] {
    if (!alive.lock()) return;
    job.clear();
    if (visible) fetch(false, false, true);
  });
}

// --- Readiness ---------------------------------------------------------------

bool ServerModel::reachable() const { return server && device_online(*server) && host.engine_connected(); }

std::string ServerModel::not_ready_text() const {
  if (!host.engine_connected()) return "This PC isn't connected to the hub right now — reconnecting…";
  if (!server) {
    return "The server agent isn't connected to the hub, so files, the terminal, processes and service controls "
           "are unavailable. Start server_agent/agent with pm2 on the server.";
  }
  return "The server agent is offline — it reconnects on its own. Files, terminal and controls wait for it.";
}

void ServerModel::render_ready() {
  const bool now_ready = reachable();
  const std::string hint = now_ready ? "" : not_ready_text();
  const std::string sig = std::string(now_ready ? "1" : "0") + "\n" + hint + "\n" + view.tabs_signature();
  if (ready_sig && *ready_sig == sig) return;
  ready_sig = sig;
  const bool changed = !ready || *ready != now_ready;
  ready = now_ready;
  view.apply_ready(now_ready, hint);
  if (!changed) return;
  view.rerender_services();
  if (now_ready) {
    maybe_agent(true);
    if (visible) view.tab_shown();
  }
}

bool ServerModel::need_ready(const std::string& label) {
  if (reachable()) return true;
  host.toast(label, not_ready_text(), "error");
  return false;
}

// --- Server actions ----------------------------------------------------------

void ServerModel::action(const std::string& name, const Json& payload, ResultFn done) {
  if (!server_id) {
    done(Json{{"success", false}, {"error", "DEVICE_OFFLINE"}});
    return;
  }
  PCClientNode* engine = host.node();
  std::optional<std::shared_future<Json>> future;
  if (engine) {
    auto post = host.poster();
    std::weak_ptr<int> alive = life_;
    future = engine->submit(server_action_request(*engine, *server_id, name, payload),
                            [post, alive, done](const Json& result) {
                              post([alive, done, result] {
                                if (!alive.lock()) return;
                                if (!result.is_object()) {
                                  done(Json{{"success", false}, {"error", "The server sent an unexpected reply."}});
                                } else {
                                  done(result);
                                }
                              });
                            });
  }
  if (!future) done(Json{{"success", false}, {"error", "The Pelbo engine isn't running."}});
}

// --- Overview actions --------------------------------------------------------

void ServerModel::show_app_logs(const std::string& name) {
  std::weak_ptr<int> alive = life_;
  host.text_dialog(name + " · logs", [this, alive, name](ServerHost::TextDone done) {
    if (!alive.lock()) return;
    call("GET", "/api/v1/server/apps/" + app_path_name(name) + "/logs?lines=" + std::to_string(SERVER_LOG_LINES),
         std::nullopt, 30, [done](std::optional<Json> answer, std::exception_ptr failure) {
           if (failure) {
             done(std::nullopt, failure_sentence(failure, "Couldn't load the logs: "));
           } else {
             done(text(member(*answer, "logs")), "");
           }
         });
  });
}

void ServerModel::restart_app(const std::string& name) {
  if (restarting.count(name)) return;
  std::weak_ptr<int> alive = life_;
  host.confirm("Restart " + name + "?", restart_warning(name), "Restart",
               [this, alive, name] {
                 if (!alive.lock() || restarting.count(name)) return;
                 restarting.insert(name);
                 host.log("[UI] Restarting server app " + name);
                 view.render_apps();
                 call("POST", "/api/v1/server/apps/" + app_path_name(name) + "/restart", Json::object(), 60,
                      [this, name](std::optional<Json> answer, std::exception_ptr failure) {
                        restarted(name, answer, failure);
                      });
               },
               true);
}

void ServerModel::restarted(const std::string& name, const std::optional<Json>& answer, std::exception_ptr failure) {
  restarting.erase(name);
  const std::string title = "Restart " + name;
  if (!failure) {
    std::string message = text(member(*answer, "message"));
    if (message.empty()) message = "Restarted " + name + ".";
    host.toast(title, message, "success");
    host.log("[UI] " + title + ": " + message);
  } else {
    const std::string message = failure_sentence(failure, "The restart failed: ");
    host.toast(title, message, "error");
    host.log("[-] " + title + ": " + message);
  }
  view.render_apps();
  schedule_fetch(name == "pelbo-server" ? 12000 : 4000);
}

void ServerModel::control(const std::string& kind, const std::string& name, const std::string& act) {
  if (controlling.count({kind, name})) return;
  const std::string label = action_title(act) + " " + name;
  if (!need_ready(label)) return;
  std::weak_ptr<int> alive = life_;
  host.confirm(label + "?", control_question(kind, name, act), action_title(act),
               [this, alive, kind, name, act] {
                 if (!alive.lock() || controlling.count({kind, name})) return;
                 controlling.insert({kind, name});
                 host.log("[UI] Server: " + act + " " + kind + " " + name);
                 view.rerender_services();
                 action("control", Json{{"kind", kind}, {"name", name}, {"action", act}},
                        [this, kind, name, act](const Json& result) { controlled(kind, name, act, result); });
               },
               act != "start");
}

void ServerModel::controlled(const std::string& kind, const std::string& name, const std::string& act,
                             const Json& result) {
  controlling.erase({kind, name});
  const std::string label = action_title(act) + " " + name;
  if (action_ok(result)) {
    std::string message = text(member(result, "message"));
    if (message.empty()) message = "Done.";
    host.toast(label, message, "success");
    host.log("[UI] " + label + ": " + message);
  } else {
    const std::string message = server_action_error(result, SERVER_NO_ANSWER, server_action_wait("control"));
    host.toast(label, message, "error");
    host.log("[-] " + label + ": " + message);
  }
  view.rerender_services();
  schedule_fetch(3000);
  if (kind == "service" && reload_services) reload_services();
}

void ServerModel::control_logs(const std::string& kind, const std::string& name) {
  if (!need_ready(name + " logs")) return;
  std::weak_ptr<int> alive = life_;
  host.text_dialog(name + " · logs", [this, alive, kind, name](ServerHost::TextDone done) {
    if (!alive.lock()) return;
    action("control", Json{{"kind", kind}, {"name", name}, {"action", "logs"}, {"lines", SERVER_LOG_LINES}},
           [done](const Json& result) {
             if (action_ok(result)) {
               done(text(member(result, "stdout")), "");
             } else {
               done(std::nullopt, server_action_error(result, SERVER_NO_ANSWER, server_action_wait("control")));
             }
           });
  });
}

bool ServerModel::muted(const std::string& key) const {
  if (!status) return false;
  const Json& ignored = member(*status, "ignored");
  if (!ignored.is_array()) return false;
  return std::any_of(ignored.begin(), ignored.end(), [&](const Json& k) { return text(k) == key; });
}

void ServerModel::set_muted(const std::string& key, bool mute) {
  if (muting.count(key)) return;
  muting.insert(key);
  view.render();
  call("POST", "/api/v1/server/ignore", Json{{"key", key}, {"ignore", mute}}, 20,
       [this, key, mute](std::optional<Json> answer, std::exception_ptr failure) {
         muted_answer(key, mute, answer, failure);
       });
}

void ServerModel::muted_answer(const std::string& key, bool mute, const std::optional<Json>& answer,
                               std::exception_ptr failure) {
  muting.erase(key);
  const std::string label = server_problem_label(key);
  if (!failure) {
    if (status) {
      Json ignored = Json::array();
      if (member(*answer, "ignored").is_array()) {
        ignored = (*answer)["ignored"];
      } else {
        std::set<std::string> keys;
        if (member(*status, "ignored").is_array()) {
          for (const Json& k : (*status)["ignored"]) keys.insert(text(k));
        }
        if (mute) {
          keys.insert(key);
        } else {
          keys.erase(key);
        }
        for (const auto& k : keys) ignored.push_back(k);
      }
      Json next = *status;
      next["ignored"] = ignored;
      if (mute && member(next, "problems").is_array()) {
        Json kept = Json::array();
        for (const Json& p : next["problems"]) {
          if (text(member(p, "key")) != key) kept.push_back(p);
        }
        next["problems"] = kept;
      }
      status = std::move(next);
    }
    host.toast("Server alerts",
               mute ? "Muted: " + label + ". Pelbo won't alert about it."
                    : "Unmuted: " + label + ". Pelbo alerts about it again.",
               "success", 3.5);
    fetch(false, false, true);
  } else {
    host.toast("Server alerts", failure_sentence(failure, ""), "error");
  }
  view.render();
}

void ServerModel::toggle_site(const std::string& domain) {
  const std::string key = "site:" + domain;
  set_muted(key, !muted(key));
}

void ServerModel::open_site(const std::string& domain) {
  if (const auto url = site_url(domain)) host.open_url(*url);
}

void ServerModel::remove_site(const std::string& domain) {
  if (site_busy.count(domain)) return;
  std::weak_ptr<int> alive = life_;
  host.confirm("Stop monitoring " + domain + "?",
               "Pelbo stops checking this website and no longer alerts about it. The website itself isn't touched, "
               "and you can add it back with Add website.",
               "Remove",
               [this, alive, domain] {
                 if (!alive.lock() || site_busy.count(domain)) return;
                 site_busy.insert(domain);
                 host.log("[UI] Server: stop monitoring " + domain);
                 view.render_sites();
                 call("POST", "/api/v1/server/sites/remove", Json{{"domain", domain}}, 20,
                      [this, domain](std::optional<Json> answer, std::exception_ptr failure) {
                        site_removed(domain, answer, failure);
                      });
               },
               true);
}

void ServerModel::site_removed(const std::string& domain, const std::optional<Json>& answer,
                               std::exception_ptr failure) {
  site_busy.erase(domain);
  if (!failure) {
    if (status) {
      Json res = answer->is_object() ? *answer : Json::object();
      const Json snap = snapshot();
      if (!member(res, "removed_sites").is_array()) {
        std::set<std::string> removed{domain};
        if (member(snap, "removed_sites").is_array()) {
          for (const Json& d : snap["removed_sites"]) removed.insert(text(d));
        }
        res["removed_sites"] = Json(std::vector<std::string>(removed.begin(), removed.end()));
      }
      if (!member(res, "sites").is_array()) {
        Json sites = Json::array();
        if (member(snap, "sites").is_array()) {
          for (const Json& s : snap["sites"]) {
            if (text(member(s, "domain")) != domain) sites.push_back(s);
          }
        }
        res["sites"] = sites;
      }
      status = apply_sites_change(*status, res);
    }
    host.toast("Websites", domain + " is no longer monitored.", "success", 3.5);
  } else {
    host.toast("Websites", failure_sentence(failure, "Couldn't remove it: "), "error");
  }
  view.render();
}

void ServerModel::add_site() {
  if (adding_site) return;
  const std::string domain = trim(site_field);
  if (domain.empty()) {
    site_msg = std::string("Type the website's name first, e.g. ") + SITE_EXAMPLE + ".";
    site_msg_color = SOFT_RED;
    view.render_sites();
    return;
  }
  adding_site = true;
  site_msg = "Adding it and checking it now…";
  site_msg_color = DIM;
  view.render_sites();
  call("POST", "/api/v1/server/sites/add", Json{{"domain", domain}}, 60,
       [this](std::optional<Json> answer, std::exception_ptr failure) { site_added(answer, failure); });
}

void ServerModel::site_added(const std::optional<Json>& answer, std::exception_ptr failure) {
  adding_site = false;
  if (failure) {
    site_msg = failure_sentence(failure, "Couldn't add it: ");
    site_msg_color = SOFT_RED;
    view.render_sites();
    return;
  }
  if (status) status = apply_sites_change(*status, *answer);
  site_field.clear();
  clear_field = true;
  site_msg = "Added. It is checked with the other websites from now on.";
  site_msg_color = GREEN;
  host.toast("Websites", "Now watching that website.", "success", 3.5);
  view.render();
}

void ServerModel::maybe_agent(bool force) {
  if (agent_busy || !visible || !reachable()) return;
  const double now = host.clock().monotonic();
  if (!force && now - agent_at < SERVER_AGENT_REFRESH_SEC) return;
  agent_busy = true;
  agent_at = now;
  action("server_status", Json::object(), [this](const Json& result) {
    agent_busy = false;
    if (action_ok(result) && member(result, "containers").is_array()) {
      agent = result;
    } else {
      agent.reset();
    }
    if (visible) view.rerender_services();  // else the showing's render draws it
  });
}

// --- The live shell ----------------------------------------------------------

void ServerModel::term_disconnect(bool quiet) {
  if (!built) return;
  if (link) {
    link->close();
    link.reset();
    host.log("[UI] Server terminal: closed");
  }
  term_state = "idle";
  view.term_closed(quiet);
}

TerminalLink& ServerModel::term_open(const std::string& url, TerminalEventFn on_event, TerminalLinkOptions options) {
  if (link) term_disconnect(true);
  const std::string device_id = server ? text(member(*server, "device_id")) : std::string();
  link = link_factory(url, device_id, std::move(on_event), std::move(options));
  term_state = "connecting";
  return *link;
}

std::optional<LiveStep> ServerModel::term_event(const std::string& sid, const TerminalEvent& event,
                                                const std::string& name, bool green) {
  if (!link || link->sid() != sid) return std::nullopt;
  LiveStep step = live_step(term_state, event, name, green);
  if (step.forget) {
    link.reset();
    return std::nullopt;
  }
  if (step.state) term_state = *step.state;
  if (step.end) {
    term_state = "ended";
    link.reset();
  }
  return step;
}

// --- Texts -------------------------------------------------------------------

Json ServerModel::snapshot() const {
  if (!status) return Json::object();
  const Json& snap = member(*status, "snapshot");
  return snap.is_object() ? snap : Json::object();
}

std::pair<Json, bool> ServerModel::system(const Json& snap) const {
  Json merged = member(snap, "system").is_object() ? snap["system"] : Json::object();
  Json live = server && device_online(*server) ? server_live_system(*server) : Json::object();
  for (auto it = live.begin(); it != live.end(); ++it) {
    if (!it.value().is_null()) merged[it.key()] = it.value();
  }
  return {merged, !live.empty()};
}

ServerModel::Chip ServerModel::chip() const {
  if (!status) {
    if (!error.empty()) return {"●  " + std::string(offline ? "Unreachable" : "Unavailable"), RED};
    return {"●  Checking…", DIM};
  }
  if (!error.empty() && offline) return {"●  Unreachable", RED};
  const auto [state, color] = server_state(*status);
  return {"●  " + state, color};
}

std::string ServerModel::subtitle() const {
  if (!status) return SUBTITLE;
  const Json snap = snapshot();
  std::string name = text(member(snap, "name"));
  if (name.empty() && server) name = text(member(*server, "name"));
  if (name.empty()) name = "Pelbo Server";
  const Json live = system(snap).first;
  const std::string hostname = text(member(live, "hostname"));
  std::vector<std::string> parts;
  for (const auto& p : {name, hostname}) {
    if (!p.empty()) parts.push_back(p);
  }
  return join(parts, " · ");
}

std::string ServerModel::checked_line() const {
  if (sites_busy) return "Checking every website…";
  if ((fetching > 0 || manual > 0) && !status) return "Loading…";
  const Json snap = snapshot();
  const Json& at = member(snap, "checked_at");
  if (status && _num(at)) return "Checked " + fmt_ago(at, host.clock().wall());
  return "";
}

std::string ServerModel::sites_note() const {
  if (sites_busy) return "Checking now…";
  const Json snap = snapshot();
  const Json& at = member(snap, "sites_checked_at");
  const auto t = _num(at);
  if (t && *t != 0) return "Checked " + fmt_ago(at, host.clock().wall());
  return "";
}

std::string ServerModel::banner_text() const {
  if (!status || error.empty()) return "";
  const Json at = ok_at ? Json(*ok_at) : Json();
  return error + " Showing what it reported " + fmt_ago(at, host.clock().wall()) + ".";
}

ServerModel::EmptyState ServerModel::empty_state() const {
  if (!status && !error.empty()) {
    return {offline ? "Can't reach your Pelbo server" : "Server status unavailable",
            error + (offline ? " Pelbo keeps trying every 30 seconds." : ""), true};
  }
  return {"Checking your server…", "", false};
}

}  // namespace pelbo
