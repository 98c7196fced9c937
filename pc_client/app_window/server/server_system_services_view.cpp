#include "app_window/server/server_system_services_view.h"

#include <algorithm>

#include "app_window/app.h"
#include "app_window/fitting.h"
#include "app_window/scroll.h"
#include "app_window/server/server_system_services.h"
#include "app_window/server/server_system_view_state.h"
#include "app_window/widget_kit.h"
#include "base/text.h"
#include "tk/interp.h"
#include "tk/style.h"

namespace pelbo {

using tk::list;

ServicesSection::~ServicesSection() {
  if (!svc_job.empty()) sys.page.cancel(svc_job);
}

std::string ServicesSection::build(const std::string& parent) {
  tk::Interp& tk = sys.page.tk;
  WidgetKit& kit = *sys.app.kit;
  ServerPage& page = sys.page;
  auto [area, inner] = page.scroll_tab(parent);
  area_ = std::move(area);
  frame = area_->path;

  // Services.
  tk::Card card = kit.card(inner);
  tk.call({"pack", card.path, "-side", "top", "-fill", "x", "-pady", list({0, kit.px(6)})});
  const std::string slot = kit.card_header(card, "Services", "gear", "systemd");
  count_note = page.label(slot, "", kit.fonts(11), DIM);
  tk.call({"pack", count_note, "-side", "right"});

  const std::string bar = kit.style.child(card.path, "bar");
  tk.call({"frame", bar, "-background", CARD, "-borderwidth", 0});
  tk.call({"pack", bar, "-side", "top", "-fill", "x", "-padx", kit.px(16)});
  filter_entry.emplace(kit.style, bar, WidgetKit::field_look(kit.fonts(12), 240, 30), "Filter services…");
  filter = filter_entry->path;
  tk.call({"bind", filter, "<KeyRelease>",
           tk.command([this](const std::vector<std::string>&) { svc_queue_render(); }, filter)});
  tk.call({"pack", filter, "-side", "left"});
  const std::string hint =
      page.label(bar, "Failed ones come first, in red. Double-click a service for its logs.", kit.fonts(11), DIM);
  tk.call({"pack", hint, "-side", "left", "-padx", list({kit.px(12), 0})});

  const tk::Card box(kit.style, card.path, {SURFACE, CARD, 10, BORDER, 1, 6});
  tk.call({"pack", box.path, "-side", "top", "-fill", "x", "-padx", kit.px(16), "-pady", list({kit.px(10), 0})});
  const std::string mono = kit.fonts.tk(12, kit.fonts.mono);
  head = page.label(box.path, "", mono, DIM, SURFACE);
  listbox = box.path + ".listbox";
  tk.call({"listbox", listbox, "-height", 14, "-font", mono, "-foreground", SOFT, "-background", SURFACE,
           "-selectbackground", tint(CYAN, 0.3, SURFACE), "-selectforeground", TEXT, "-highlightthickness", 0,
           "-activestyle", "none", "-exportselection", 0, "-selectmode", "browse", "-borderwidth", 0, "-relief",
           "flat"});
  bar_ = std::make_unique<ThinScrollbar>(kit.style, box.path, std::vector<std::string>{listbox, "yview"}, SURFACE,
                                         kit.scale);
  tk.call({listbox, "configure", "-yscrollcommand", bar_->set_command()});
  tk.call({"grid", head, "-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "ew", "-pady", list({0, kit.px(2)})});
  tk.call({"grid", listbox, "-row", 1, "-column", 0, "-sticky", "nsew"});
  tk.call({"grid", bar_->path, "-row", 1, "-column", 1, "-sticky", "ns"});
  tk.call({"grid", "columnconfigure", box.path, 0, "-weight", 1});
  page.own_wheel(listbox);
  mono_ = mono;
  // The descriptions are cut to what the list shows across, so a new width
  // draws the lines again.
  const std::string resized = tk.command(
      [this](const std::vector<std::string>&) {
        if (list_room() != room_) svc_queue_render();
      },
      listbox);
  tk.call({"bind", listbox, "<Configure>", resized});
  tk.call({"bind", listbox, "<<ListboxSelect>>",
           tk.command([this](const std::vector<std::string>&) { svc_select(); }, listbox)});
  tk.call({"bind", listbox, "<Double-Button-1>",
           tk.command([this](const std::vector<std::string>&) { svc_do("logs"); }, listbox)});

  const std::string row = kit.style.child(card.path, "controls");
  tk.call({"frame", row, "-background", CARD, "-borderwidth", 0});
  tk.call({"pack", row, "-side", "top", "-fill", "x", "-padx", kit.px(16), "-pady", list({kit.px(10), kit.px(14)})});
  selection = page.label(row, "", kit.fonts.s(12), MUTED);
  auto button = [&](const char* text, const char* icon, const char* action) {
    return kit.button(row, text, [this, action] { svc_do(action); }, {.icon = icon, .height = 28, .font_size = 11});
  };
  logs_btn.emplace(button("Logs", "log", "logs"));
  start_btn.emplace(button("Start", "play", "start"));
  stop_btn.emplace(button("Stop", "stop", "stop"));
  restart_btn.emplace(button("Restart", "refresh", "restart"));
  boot_label = page.label(row, "At boot", kit.fonts(11), SOFT);
  boot_switch.emplace(kit.style, row, CARD, GREEN, false, [this](bool) { svc_boot_clicked(); });
  // The selection at the left, the controls at the right end, or under it
  // when the card is too narrow for both.
  FlowRow flow(tk, row, kit.px(6), kit.px(8));
  flow.add(selection);
  for (const std::string& w : {logs_btn->path, start_btn->path, stop_btn->path, restart_btn->path})
    flow.add(w, true);
  flow.add(boot_label, true);
  flow.add(boot_switch->path, true);

  // Scheduled jobs.
  tk::Card jobs = kit.card(inner);
  tk.call({"pack", jobs.path, "-side", "top", "-fill", "x"});
  const std::string jobs_slot = kit.card_header(jobs, "Scheduled jobs", "clock", "cron and systemd timers");
  jobs_note = page.label(jobs_slot, "", kit.fonts(11), DIM);
  tk.call({"pack", jobs_note, "-side", "right"});
  auto [jobs_box, view] = page.text_box(jobs.path, 12, "none");
  jobs_view = view;
  tk.call({"pack", jobs_box, "-side", "top", "-fill", "x", "-padx", kit.px(16), "-pady", list({0, kit.px(14)})});

  render_svc_list();
  render_timers();
  return frame;
}

void ServicesSection::render(const std::string& key) {
  if (key == "services") render_svc_list();
  if (key == "timers") render_timers();
}

std::vector<Json> ServicesSection::svc_all() const { return service_rows(view_data(sys.model.views["services"])); }

std::optional<Json> ServicesSection::svc_row(const std::string& name) const {
  return service_row(view_data(sys.model.views["services"]), name);
}

void ServicesSection::render_svc_list() {
  if (frame.empty()) return;
  tk::Interp& tk = sys.page.tk;
  const SystemViewState& v = sys.model.views["services"];
  const std::vector<Json> all = svc_all();
  svc_rows = filter_services(all, filter_entry->get());
  const int width = service_name_width(svc_rows);
  sys.page.put(head, {{"-text", services_head(width)}});
  tk.call({listbox, "delete", 0, "end"});
  room_ = list_room();
  int selected = -1;
  for (size_t i = 0; i < svc_rows.size(); ++i) {
    const Json& row = svc_rows[i];
    tk.call({listbox, "insert", "end", fitted_line(row, width)});
    tk.call({listbox, "itemconfigure", static_cast<int>(i), "-foreground", service_line_color(member(row, "active"))});
    if (svc_selected && text(member(row, "name")) == *svc_selected) selected = static_cast<int>(i);
  }
  if (svc_rows.empty()) {
    const ColoredText why = services_empty_line(!all.empty(), v.busy, v.error);
    tk.call({listbox, "insert", "end", why.text});
    tk.call({listbox, "itemconfigure", 0, "-foreground", why.color});
  }
  if (selected >= 0) {
    tk.call({listbox, "selection", "set", selected});
    tk.call({listbox, "see", selected});
  }
  const ColoredText note = services_count_note(all);
  sys.page.put(count_note, {{"-text", note.text}, {"-foreground", note.color}});
  ++sys.page.widget_calls;
  render_svc_actions();
}

std::optional<ServicesSection::ListRoom> ServicesSection::list_room() {
  tk::Interp& tk = sys.page.tk;
  const int width = std::stoi(tk.call({"winfo", "width", listbox}));
  if (width <= 1) return std::nullopt;  // not laid out yet
  int inset = 0;
  for (const char* option : {"-borderwidth", "-highlightthickness", "-selectborderwidth"})
    inset += 2 * std::stoi(tk.call({listbox, "cget", option}));
  const int cell = std::max(1, std::stoi(tk.call({"font", "measure", mono_, "-displayof", listbox, "0"})));
  const int pixels = std::max(0, width - inset);
  return ListRoom{pixels, cell, pixels / cell};
}

std::string ServicesSection::fitted_line(const Json& row, int width) {
  if (!room_) return service_line(row, width);
  // The columns are counted in characters of the list's font; a character
  // drawn wider (from another font) cuts the description a little more.
  tk::Interp& tk = sys.page.tk;
  int columns = room_->columns;
  std::string line = service_line(row, width, columns);
  for (int tries = 0; tries < 4; ++tries) {
    const int over = std::stoi(tk.call({"font", "measure", mono_, "-displayof", listbox, line})) - room_->pixels;
    if (over <= 0) break;
    columns -= (over + room_->cell - 1) / room_->cell;
    line = service_line(row, width, columns);
  }
  return line;
}

void ServicesSection::svc_queue_render() {
  if (!svc_job.empty()) sys.page.cancel(svc_job);
  std::weak_ptr<int> alive = life_;
  svc_job = sys.page.arm(150, [this, alive] {
    if (!alive.lock()) return;
    svc_job.clear();
    render_svc_list();
  });
}

void ServicesSection::svc_select() {
  const std::string picked = sys.page.tk.call({listbox, "curselection"});
  const auto index = parse_whole(picked.substr(0, picked.find(' ')));
  if (index && *index >= 0 && static_cast<size_t>(*index) < svc_rows.size()) {
    svc_selected = text(member(svc_rows[static_cast<size_t>(*index)], "name"));
  }
  render_svc_actions();
}

void ServicesSection::render_svc_actions() {
  if (frame.empty()) return;
  ServerPage& page = sys.page;
  const std::optional<Json> row = svc_selected ? svc_row(*svc_selected) : std::nullopt;
  const std::string name = row ? text(member(*row, "name")) : std::string();
  const ServiceControls c = service_controls(row, sys.model.ready(), row && page.model.controlling.count({"service", name}),
                                             row && booting.count(name));
  page.put(selection, {{"-text", c.selection.text}, {"-foreground", c.selection.color}});
  page.put_button(*logs_btn, "Logs", c.logs);
  page.put_button(*start_btn, c.busy_text.empty() ? "Start" : c.busy_text, c.start);
  page.put_button(*stop_btn, c.busy_text.empty() ? "Stop" : c.busy_text, c.stop);
  page.put_button(*restart_btn, c.busy_text.empty() ? "Restart" : c.busy_text, c.restart);
  page.put(boot_label, {{"-text", c.switch_label}});
  const std::pair<bool, bool> state{c.switch_on, c.switch_enabled};
  if (switch_shown_ != state) {
    switch_shown_ = state;
    boot_switch->set(c.switch_on);
    boot_switch->set_enabled(c.switch_enabled);
    ++page.widget_calls;
  }
}

void ServicesSection::svc_do(const std::string& action) {
  const std::optional<Json> row = svc_selected ? svc_row(*svc_selected) : std::nullopt;
  if (!row) return;
  const std::string name = text(member(*row, "name"));
  if (action == "logs") {
    sys.server().control_logs("service", name);
  } else {
    sys.server().control("service", name, action);
  }
}

void ServicesSection::svc_boot_clicked() {
  const bool wanted = boot_switch->get();
  const std::optional<Json> row = svc_selected ? svc_row(*svc_selected) : std::nullopt;
  const Json none;
  const std::optional<bool> current = boot_state(row ? member(*row, "boot") : none);
  // The switch moves only once the agent agreed.
  boot_switch->set(current.value_or(false));
  switch_shown_.reset();
  render_svc_actions();
  if (!row || !current.has_value() || wanted == current.value_or(wanted)) return;
  if (!sys.server().need_ready("At boot")) return;
  const std::string name = text(member(*row, "name"));
  const BootQuestion q = boot_question(name, wanted);
  std::weak_ptr<int> alive = life_;
  sys.server().host.confirm(q.heading, q.message, q.button,
                            [this, alive, name, wanted] {
                              if (alive.lock()) set_boot(name, wanted);
                            },
                            q.danger);
}

void ServicesSection::set_boot(const std::string& name, bool enable) {
  if (booting.count(name)) return;
  booting.insert(name);
  sys.server().host.log("[UI] Server: " + std::string(enable ? "enable" : "disable") + " " + name + " at boot");
  render_svc_actions();
  std::weak_ptr<int> alive = life_;
  sys.model.action("service_boot", Json{{"name", name}, {"enable", enable}},
                   [this, alive, name, enable](const Json& result) {
                     if (alive.lock()) boot_set(name, enable, result);
                   });
}

void ServicesSection::boot_set(const std::string& name, bool enable, const Json& result) {
  booting.erase(name);
  ServerHost& host = sys.server().host;
  const std::string title = name + " at boot";
  if (action_ok(result)) {
    SystemViewState& v = sys.model.views["services"];
    if (v.data && member(*v.data, "services").is_array()) {
      for (Json& row : (*v.data)["services"]) {
        if (row.is_object() && member(row, "name") == name) row["boot"] = enable ? "enabled" : "disabled";
      }
    }
    const std::string message = boot_done_text(result, name, enable);
    host.toast(title, message, "success");
    host.log("[UI] " + message);
    render_svc_list();
    sys.model.sys_load("services");
  } else {
    const std::string message = fail_text(result, "service_boot", "The boot setting didn't change.");
    host.toast(title, message, "error");
    host.log("[-] " + title + ": " + message);
  }
  render_svc_actions();
}

void ServicesSection::render_timers() {
  if (frame.empty()) return;
  const SystemViewState& v = sys.model.views["timers"];
  const std::string sig = view_signature(v);
  auto& last = sys.model.sys_sigs["timers"];
  if (last == sig) return;
  last = sig;
  const TimersText t = timers_text(view_data(v), v.busy, v.error);
  sys.page.put(jobs_note, {{"-text", t.note}});
  sys.page.fill_text(jobs_view, t.chunks, false);
  ++sys.page.widget_calls;
}

}  // namespace pelbo
