// The Server page's renders: every widget change goes through put, and the
// problems and services cards rebuild only when their signature changed.
#include <algorithm>

#include "app_window/app.h"
#include "app_window/server/server_page.h"
#include "app_window/toolkit.h"
#include "app_window/widget_kit.h"
#include "base/numfmt.h"
#include "base/text.h"
#include "tk/interp.h"
#include "tk/style.h"

namespace pelbo {

using tk::list;

namespace {

// Shows or hides a gridded widget, remembering the last choice under "@path".
void place(ServerPage& page, std::map<std::string, std::string>& shown, const std::string& widget, bool on,
           std::vector<tk::Arg> grid = {}, const std::string& key = {}) {
  const std::string sig = on ? "1" + key : "0";
  auto [it, fresh] = shown.try_emplace("@" + widget, sig);
  if (!fresh && it->second == sig) return;
  it->second = sig;
  if (on) {
    std::vector<tk::Arg> argv{"grid", widget};
    argv.insert(argv.end(), grid.begin(), grid.end());
    page.tk.call(argv);
  } else {
    page.tk.call({"grid", "remove", widget});
  }
  ++page.widget_calls;
}

std::string pct_text(std::optional<double> v) { return v ? fixed(*v, 0) + "%" : "—"; }

}  // namespace

void ServerPage::render_header() {
  if (!built) return;
  put(subtitle, {{"-text", model.subtitle()}});
  const auto c = model.chip();
  const std::string sig = c.text + "\x1f" + c.color;
  auto [it, fresh] = shown_.try_emplace("chip:" + status_chip->path, sig);
  if (fresh || it->second != sig) {
    it->second = sig;
    WidgetKit& kit = *app->kit;
    // The header chip sits on the page background, so its looks are its own.
    auto style = chip_styles_.find("header:" + c.color);
    if (style == chip_styles_.end()) {
      const tk::Label look(kit.style, chip_proto_, "",
                           tk::LabelLook{c.color, BG, kit.fonts(11, "bold"), tint(c.color, 0.16, BG), "", 11, 10, 2,
                                         "center"});
      style = chip_styles_.emplace("header:" + c.color, look.style).first;
    }
    tk.call({status_chip->path, "configure", "-text", c.text, "-style", style->second});
    ++widget_calls;
  }
  put_button(*sites_btn, model.sites_busy ? "Checking sites…" : "Check sites now", !model.sites_busy);
  put_button(*refresh_btn, "Refresh", model.manual == 0);
  render_times();
}

void ServerPage::render_times() {
  if (!built) return;
  put(checked, {{"-text", model.checked_line()}});
  if (model.status) {
    put(sites_note, {{"-text", model.sites_note()}});
    if (!model.error.empty()) put(banner_text, {{"-text", model.banner_text()}});
  }
  for (auto& [name, tab] : tabs) tab->times();
}

void ServerPage::render() {
  if (!built) return;
  render_header();
  const std::string banner_words = model.banner_text();
  put(banner_text, {{"-text", banner_words}});
  place(*this, shown_, banner, !banner_words.empty(),
        {"-row", 2, "-column", 0, "-sticky", "ew", "-padx", app->kit->px(24), "-pady", list({0, app->kit->px(10)})});
  if (!model.status) {
    const auto e = model.empty_state();
    place(*this, shown_, empty, true, {"-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "ew"});
    put(empty_title, {{"-text", e.title}});
    put(empty_text, {{"-text", e.text}});
    const std::string sig = e.retry ? "1" : "0";
    auto [it, fresh] = shown_.try_emplace("@" + empty_retry->path, sig);
    if (fresh || it->second != sig) {
      it->second = sig;
      if (e.retry) {
        tk.call({"pack", empty_retry->path, "-side", "top"});
      } else {
        tk.call({"pack", "forget", empty_retry->path});
      }
      ++widget_calls;
    }
    render_sites();  // the website field and its message line
    return;
  }
  if (!cards_on) {
    place(*this, shown_, empty, false);
    cards_on = true;
    cols = 0;
    layout();
    if (cols == 0) layout(1000);
  }
  render_problems();
  render_resources();
  render_services();
  render_apps();
  render_sites();
  render_times();
}

void ServerPage::render_problems() {
  if (!built || !model.status) return;
  WidgetKit& kit = *app->kit;
  const Json problems = server_problems(*model.status);
  std::vector<std::string> muted;
  if (member(*model.status, "ignored").is_array()) {
    for (const Json& k : (*model.status)["ignored"]) {
      if (!text(k).empty()) muted.push_back(text(k));
    }
  }
  if (problems.empty() && muted.empty()) {
    place(*this, shown_, problems_card->path, false);
    problem_sig.reset();
    return;
  }
  place(*this, shown_, problems_card->path, true,
        {"-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "ew", "-padx", kit.px(6), "-pady", kit.px(6)});
  std::string sig = problems.dump() + "|";
  for (const auto& k : muted) sig += k + ",";
  sig += "|";
  for (const auto& k : model.muting) sig += k + ",";
  sig += "|" + std::to_string(wrap);
  if (problem_sig == sig) return;
  problem_sig = sig;
  clear(problems_box);
  bool severe = false;
  for (const Json& p : problems) severe = severe || server_problem_severe(p["key"].get<std::string>());
  const std::string accent = severe ? RED : AMBER;
  tk::CardLook look = problems_card->look;
  look.edge = problems.empty() ? BORDER : mix(BORDER, accent, 0.45);
  problems_card->set_look(kit.style, look);
  tk.call({problems_note, "configure", "-text",
           problems.empty() ? "All clear" : std::to_string(problems.size()) + " active"});
  int row = 0;
  ButtonOptions o;
  o.height = 26;
  o.font_size = 11;
  for (const Json& p : problems) {
    const std::string key = p["key"];
    const bool busy = model.muting.count(key) > 0;
    const std::string dot = label(problems_box, "●", kit.fonts(12), server_problem_severe(key) ? RED : AMBER);
    tk.call({"grid", dot, "-row", row, "-column", 0, "-sticky", "nw", "-pady", kit.px(5)});
    const std::string message = label(problems_box, p["message"].get<std::string>(), kit.fonts(12), TEXT);
    tk.call({message, "configure", "-wraplength", kit.px(wrap)});
    tk.call({"grid", message, "-row", row, "-column", 1, "-sticky", "w", "-padx", kit.px(10)});
    o.icon = "mute";
    o.kind = "secondary";
    auto b = kit.button(problems_box, busy ? "Muting…" : "Mute", [this, key] { model.set_muted(key, true); }, o);
    if (busy) b.set_enabled(false);
    tk.call({"grid", b.path, "-row", row, "-column", 2, "-sticky", "e", "-pady", kit.px(3)});
    ++row;
  }
  if (problems.empty()) {
    const std::string calm = label(problems_box, "Nothing needs your attention right now.", kit.fonts(12), MUTED);
    tk.call({"grid", calm, "-row", row++, "-column", 0, "-columnspan", 3, "-sticky", "w", "-pady", kit.px(4)});
  }
  if (!muted.empty()) {
    const std::string head = label(problems_box, "MUTED · no alerts for these", kit.fonts.s(10), DIM);
    tk.call({"grid", head, "-row", row++, "-column", 0, "-columnspan", 3, "-sticky", "w", "-pady",
             list({kit.px(10), kit.px(4)})});
    for (const auto& key : muted) {
      const bool busy = model.muting.count(key) > 0;
      const std::string name = label(problems_box, server_problem_label(key), kit.fonts(12), MUTED);
      tk.call({"grid", name, "-row", row, "-column", 0, "-columnspan", 2, "-sticky", "w"});
      o.icon = "";
      o.kind = "ghost";
      auto b = kit.button(problems_box, busy ? "Unmuting…" : "Unmute", [this, key] { model.set_muted(key, false); },
                          o);
      if (busy) b.set_enabled(false);
      tk.call({"grid", b.path, "-row", row, "-column", 2, "-sticky", "e", "-pady", kit.px(2)});
      ++row;
    }
  }
  ++widget_calls;
}

void ServerPage::render_resources() {
  if (!built || !model.status) return;
  const auto [sys, live] = model.system(model.snapshot());
  if (live) {
    put(res_note, {{"-text", "●  Live"}, {"-foreground", GREEN}});
  } else {
    put(res_note, {{"-text", sys.empty() ? "" : "From the last check"}, {"-foreground", DIM}});
  }
  for (const MeterRow& row : METERS) {
    Meter& m = meters[std::string(row.key)];
    const auto pct = _num(member(sys, std::string(row.key) + "_pct"));
    const std::string color = _level_color(pct, row.accent, row.warn, row.crit);
    const double level = pct ? std::clamp(*pct / 100.0, 0.0, 1.0) : 0.0;
    if (level != m.level) {
      m.level = level;
      m.bar->set(level);
      ++widget_calls;
    }
    const std::string key = "bar:" + m.bar->path;
    if (shown_[key] != color) {
      shown_[key] = color;
      m.bar->set_color(color);
      ++widget_calls;
    }
    put(m.value, {{"-text", pct_text(pct)}, {"-foreground", color == RED || color == AMBER ? color : TEXT}});
    std::string detail;
    if (row.key == "cpu" && !member(sys, "cores").is_null()) {
      detail = text(member(sys, "cores")) + " cores";
    } else if (row.key == "ram") {
      const auto used = _num(member(sys, "ram_used_mb")), total = _num(member(sys, "ram_total_mb"));
      if (used && total && *total != 0) detail = fmt_mem(*used) + " of " + fmt_mem(*total);
    } else if (row.key == "disk") {
      const auto free = _num(member(sys, "disk_free_gb")), total = _num(member(sys, "disk_total_gb"));
      if (free) {
        detail = fixed(*free, 1) + " GB free";
        if (total && *total != 0) detail += " of " + fixed(*total, 0);
      }
    }
    put(m.detail, {{"-text", detail}});
  }
  const Json& load = member(sys, "load");
  put(load_label, {{"-text", load.is_null() ? "" : "Load  " + fmt_load(load) + "   (1 · 5 · 15 min)"}});
  std::vector<std::string> parts;
  const auto up = _num(member(sys, "uptime_sec"));
  if (up && *up != 0) parts.push_back("Up " + fmt_duration(*up));
  const auto procs = _num(member(sys, "process_count"));
  if (procs && *procs != 0) parts.push_back(fixed(*procs, 0) + " processes");
  put(uptime_label, {{"-text", join(parts, " · ")}});
}

void ServerPage::rerender_services() {
  svc_sig.reset();
  if (model.status) render_services();
  for (auto& [name, tab] : tabs) tab->services_changed();
}

void ServerPage::render_services() {
  if (!built || !model.status) return;
  WidgetKit& kit = *app->kit;
  const Json snap = model.snapshot();
  const Json& services = member(snap, "services");
  const auto [containers, reason] = server_containers(snap, model.agent ? *model.agent : Json());
  const bool ready = model.ready.value_or(false);
  std::string sig = (services.is_object() ? services.dump() : "") + "|" + containers.dump() + "|" + reason + "|" +
                    (ready ? "1" : "0") + "|";
  for (const auto& [k, n] : model.controlling) sig += k + ":" + n + ",";
  if (svc_sig == sig) return;
  svc_sig = sig;
  clear(svc_box);
  int row = 0;
  auto heading = [&](const std::string& title) {
    const std::string h = label(svc_box, title, kit.fonts.s(10), DIM);
    tk.call({"grid", h, "-row", row++, "-column", 0, "-columnspan", 3, "-sticky", "w", "-pady",
             list({row == 1 ? 0 : kit.px(10), kit.px(4)})});
  };
  auto item = [&](const std::string& kind, const std::string& name, const std::string& second,
                  const std::string& state, const std::string& color, bool running) {
    const bool busy = model.controlling.count({kind, name}) > 0;
    // The second line runs under the name and the chip, beside the buttons.
    const std::string n = label(svc_box, ellipsize(name, 22), kit.fonts.s(12), TEXT);
    tk.call({"grid", n, "-row", row, "-column", 0, "-sticky", "w", "-pady", list({kit.px(4), 0})});
    if (!second.empty()) {
      const std::string s = label(svc_box, ellipsize(second, 40), kit.fonts(11), DIM);
      tk.call({"grid", s, "-row", row + 1, "-column", 0, "-columnspan", 2, "-sticky", "w"});
    }
    tk::Label c = chip(svc_box, state, color);
    tk.call({"grid", c.path, "-row", row, "-column", 1, "-sticky", "e", "-padx", kit.px(8)});
    const std::string buttons = kit.style.child(svc_box, "b");
    tk.call({"frame", buttons, "-background", CARD, "-borderwidth", 0});
    ButtonOptions o;
    o.height = 26;
    o.font_size = 11;
    const bool enabled = ready && !busy;
    const std::string toggle = running ? "stop" : "start";
    std::vector<std::pair<std::string, std::function<void()>>> acts = {
        {"Logs", [this, kind, name] { model.control_logs(kind, name); }},
        {busy ? "…" : "Restart", [this, kind, name] { model.control(kind, name, "restart"); }},
        {busy ? "…" : action_title(toggle), [this, kind, name, toggle] { model.control(kind, name, toggle); }},
    };
    for (auto& [text_, fn] : acts) {
      auto b = kit.button(buttons, text_, fn, o);
      if (!enabled) b.set_enabled(false);
      tk.call({"pack", b.path, "-side", "left", "-padx", list({kit.px(4), 0})});
    }
    tk.call({"grid", buttons, "-row", row, "-column", 2, "-rowspan", second.empty() ? 1 : 2, "-sticky", "e"});
    row += second.empty() ? 1 : 2;
  };
  if (services.is_object() && !services.empty()) {
    heading("SERVICES");
    for (auto it = services.begin(); it != services.end(); ++it) {
      std::string state = text(it.value());
      if (state.empty()) state = "unknown";
      item("service", it.key(), "", state, service_color(state), state == "active");
    }
  }
  heading("DOCKER CONTAINERS");
  for (const Json& c : containers) {
    std::string state = text(member(c, "state"));
    if (state.empty()) state = "unknown";
    std::vector<std::string> second;
    for (const char* k : {"image", "status"}) {
      if (!text(member(c, k)).empty()) second.push_back(text(member(c, k)));
    }
    item("container", text(c["name"]), join(second, " · "), state, container_color(state),
         state == "running" || state == "restarting");
  }
  if (containers.empty()) {
    const std::string none =
        label(svc_box, reason.empty() ? "No Docker containers reported." : reason, kit.fonts(12), MUTED);
    tk.call({"grid", none, "-row", row++, "-column", 0, "-columnspan", 3, "-sticky", "w"});
  }
  ++widget_calls;
}

void ServerPage::render_apps() {
  if (!built || !model.status) return;
  const Json snap = model.snapshot();
  const auto apps = server_app_keys(member(snap, "apps"));
  std::vector<std::string> keys;
  std::map<std::string, Json> by_key;
  for (const auto& [key, a] : apps) {
    keys.push_back(key);
    by_key[key] = a;
  }
  sync_rows("apps", app_rows, keys, [&](const std::string& key) {
    return make_app_row(key, text(by_key[key]["name"]));
  });
  for (std::size_t i = 0; i < apps_head.size(); ++i) {
    place(*this, shown_, apps_head[i], !keys.empty());
  }
  place(*this, shown_, apps_empty, keys.empty(), {"-row", 1, "-column", 0, "-columnspan", 8, "-sticky", "w"});
  const double now = clock().wall();
  int online = 0;
  for (const auto& [key, a] : apps) {
    Row& r = app_rows.at(key);
    std::string status = text(member(a, "status"));
    if (status.empty()) status = "unknown";
    const std::string color = app_status_color(status);
    const bool green = color == GREEN;
    if (green) ++online;
    put(r.dot, {{"-foreground", color}});
    put(r.status, {{"-text", status}, {"-foreground", green ? SOFT : color}});
    put(r.uptime, {{"-text", green ? fmt_duration(member(a, "uptime_sec")) : "—"}});
    put(r.memory, {{"-text", fmt_mem(member(a, "memory_mb"))}});
    const auto cpu = _num(member(a, "cpu"));
    put(r.cpu, {{"-text", pct_text(cpu)}});
    const auto restarts = _num(member(a, "restarts"));
    put(r.restarts, {{"-text", restarts ? fixed(*restarts, 0) : "—"},
                     {"-foreground", restarts && *restarts >= 10 ? AMBER : SOFT}});
    const bool busy = model.restarting.count(r.name) > 0;
    put_button(*r.restart, busy ? "Restarting…" : "Restart", !busy);
    const bool is_new = app_is_new(a, now);
    const std::string sig = is_new ? "1" : "0";
    auto [it, fresh] = shown_.try_emplace("@" + r.new_chip->path, sig);
    if (fresh || it->second != sig) {
      it->second = sig;
      if (is_new) {
        tk.call({"pack", r.new_chip->path, "-side", "left", "-padx", list({app->kit->px(8), 0})});
      } else {
        tk.call({"pack", "forget", r.new_chip->path});
      }
      ++widget_calls;
    }
  }
  put(apps_note,
      {{"-text", keys.empty() ? "" : std::to_string(online) + " of " + std::to_string(keys.size()) + " online"}});
}

void ServerPage::render_sites() {
  if (!built) return;
  if (model.clear_field) {
    model.clear_field = false;
    site_entry->set("");
  }
  put_button(*site_add_btn, model.adding_site ? "Adding…" : "Add website", !model.adding_site);
  put(site_msg, {{"-text", model.site_msg}, {"-foreground", model.site_msg_color}});
  if (!model.status) return;
  const Json snap = model.snapshot();
  const Json sites = sort_sites(member(snap, "sites"));
  std::vector<std::string> keys;
  for (const Json& s : sites) keys.push_back(text(s["domain"]));
  sync_rows("sites", site_rows, keys, [&](const std::string& d) { return make_site_row(d); });
  for (const auto& head : sites_head) place(*this, shown_, head, !keys.empty());
  place(*this, shown_, sites_empty, keys.empty(), {"-row", 1, "-column", 0, "-columnspan", 6, "-sticky", "w"});
  WidgetKit& kit = *app->kit;
  for (const Json& s : sites) {
    const std::string domain = text(s["domain"]);
    Row& r = site_rows.at(domain);
    const auto [chip_text, chip_color] = site_chip(s);
    put_chip(*r.state_chip, chip_text, chip_color);
    const bool up = member(s, "up") == true;
    if (up || !member(s, "status").is_null()) {
      put(r.ms, {{"-text", fmt_ms(member(s, "ms"))}, {"-foreground", SOFT}});
    } else {
      std::string why = text(member(s, "error"));
      if (why.empty()) why = "No answer";
      put(r.ms, {{"-text", ellipsize(why, 26)}, {"-foreground", SOFT_RED}});
    }
    const Json& days = member(s, "cert_days");
    put(r.cert, {{"-text", cert_text(days)}, {"-foreground", cert_color(days)}});
    const std::string key = "site:" + domain;
    const bool muted = model.muted(key), busy = model.muting.count(key) > 0;
    const bool show_mute = muted || !up;
    const Cell& mute_cell = r.cells[4];
    std::vector<tk::Arg> grid{"-column", mute_cell.column};
    for (const auto& [k, v] : mute_cell.grid) {
      grid.emplace_back(k);
      grid.emplace_back(v);
    }
    place(*this, shown_, r.mute->path, show_mute, grid);
    if (show_mute) {
      put_button(*r.mute, busy ? (muted ? "Unmuting…" : "Muting…") : (muted ? "Unmute" : "Mute"), !busy);
      const std::string icon = kit.icons.get(muted ? "bell" : "mute", 14, SOFT);
      if (!icon.empty()) put(r.mute->path, {{"-image", r.mute->icon_value(icon)}});
    }
    const bool removing = model.site_busy.count(domain) > 0;
    put_button(*r.remove, removing ? "Removing…" : "Remove", !removing);
  }
}

}  // namespace pelbo
