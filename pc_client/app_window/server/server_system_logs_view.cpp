#include "app_window/server/server_system_logs_view.h"

#include "app_window/app.h"
#include "app_window/server/server_system_logs.h"
#include "app_window/server/server_system_view_state.h"
#include "app_window/widget_kit.h"
#include "tk/interp.h"
#include "tk/style.h"

namespace pelbo {

using tk::list;

LogsSection::LogsSection(SystemTab& s) : SystemSection(s) { sys.model.parts["Logs"] = this; }

LogsSection::~LogsSection() {
  if (auto it = sys.model.parts.find("Logs"); it != sys.model.parts.end() && it->second == this) {
    sys.model.parts.erase(it);
  }
}

std::string LogsSection::build(const std::string& parent) {
  tk::Interp& tk = sys.page.tk;
  WidgetKit& kit = *sys.app.kit;
  ServerPage& page = sys.page;
  frame = kit.style.child(parent, "logs");
  tk.call({"frame", frame, "-background", BG, "-borderwidth", 0});
  tk::Card card = kit.card(frame);
  tk.call({"pack", card.path, "-fill", "both", "-expand", 1, "-padx", kit.px(18), "-pady", list({0, kit.px(14)})});

  const std::string fields = kit.style.child(card.path, "fields");
  tk.call({"frame", fields, "-background", CARD, "-borderwidth", 0});
  tk.call({"pack", fields, "-side", "top", "-fill", "x", "-padx", kit.px(16), "-pady",
           list({kit.px(14), kit.px(8)})});
  tk::DropdownLook look = WidgetKit::choice_look(kit.fonts(12));
  auto title = [&](const std::string& text, int row, int column) {
    const std::string l = page.label(fields, text, kit.fonts(11), DIM);
    tk.call({"grid", l, "-row", row, "-column", column, "-sticky", "w", "-padx", list({column ? kit.px(10) : 0, 0}),
             "-pady", list({row ? kit.px(8) : 0, kit.px(2)})});
  };
  auto field = [&](std::optional<tk::Dropdown>& slot, const std::vector<std::string>& values, const char* value,
                   double width, bool editable, const char* heading, int column) {
    look.width = width;
    slot.emplace(kit.style, fields, values, look, editable);
    slot->set(value);
    title(heading, 0, column);
    tk.call({"grid", slot->path, "-row", 1, "-column", column, "-sticky", "w", "-padx",
             list({column ? kit.px(10) : 0, 0})});
  };
  field(unit, units_, SERVER_ALL_UNITS, 200, true, "Unit", 0);
  field(priority, {SERVER_JOURNAL_PRIORITIES.begin(), SERVER_JOURNAL_PRIORITIES.end()}, "any", 110, false, "Priority",
        1);
  field(since, {SERVER_JOURNAL_SINCE.begin(), SERVER_JOURNAL_SINCE.end()}, SERVER_JOURNAL_DEFAULT_SINCE, 150, true,
        "Since", 2);
  field(lines, {SERVER_JOURNAL_LINES.begin(), SERVER_JOURNAL_LINES.end()}, SERVER_JOURNAL_DEFAULT_LINES, 80, false,
        "Lines", 3);
  title("Search", 2, 0);
  search.emplace(kit.style, fields, WidgetKit::field_look(kit.fonts(12), 0, 30), "text or pattern (optional)");
  tk.call({"grid", search->path, "-row", 3, "-column", 0, "-columnspan", 3, "-sticky", "ew"});
  refresh_btn.emplace(kit.button(fields, "Refresh", [this] { logs_refresh(); },
                                 {.icon = "refresh", .kind = "primary", .height = 30}));
  tk.call({"grid", refresh_btn->path, "-row", 3, "-column", 3, "-sticky", "w", "-padx", list({kit.px(10), 0})});
  for (const std::string& w : {search->path, unit->path, since->path}) {
    tk.call({"bind", w, "<Return>", tk.command([this](const std::vector<std::string>&) { logs_refresh(); }, w)});
  }

  auto [box, text_view] = page.text_box(card.path, 20, "word");
  view = text_view;
  // The status line first at the bottom, so that a short card takes its
  // height from the text box and the line stays.
  status = page.label(card.path, "", kit.fonts(11), DIM);
  tk.call({"pack", status, "-side", "bottom", "-fill", "x", "-padx", kit.px(16), "-pady",
           list({kit.px(6), kit.px(12)})});
  tk.call({"pack", box, "-side", "top", "-fill", "both", "-expand", 1, "-padx", kit.px(16)});
  // The text box keeps the toolkit's own wheel: it does not sit in a scroll area.
  for (const char* event : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) tk.call({"bind", view, event, ""});

  logs_units();
  render_journal();
  return frame;
}

void LogsSection::render(const std::string& key) {
  if (key == "services") logs_units();
  if (key == "journal") render_journal();
}

void LogsSection::controls() {
  if (frame.empty()) return;
  const bool busy = sys.model.views["journal"].busy;
  sys.page.put_button(*refresh_btn, busy ? "Loading…" : "Refresh", sys.model.ready() && !busy);
}

void LogsSection::first_reads() {
  if (!sys.model.views["journal"].tried) logs_refresh();
}

bool LogsSection::refresh() {
  logs_refresh();
  return true;
}

void LogsSection::logs_units() {
  if (frame.empty()) return;
  std::vector<std::string> names = pelbo::logs_units(view_data(sys.model.views["services"]));
  if (names == units_) return;
  units_ = std::move(names);
  std::vector<tk::Arg> items(units_.begin(), units_.end());
  sys.page.tk.call({unit->path, "configure", "-values", list(items)});
  ++sys.page.widget_calls;
}

void LogsSection::logs_refresh() {
  SystemViewState& v = sys.model.views["journal"];
  if (frame.empty() || v.busy) return;
  if (!sys.server().need_ready("System logs")) return;
  auto [payload, problem] = journal_payload(unit->get(), priority->get(), since->get(), search->get(), lines->get());
  if (!problem.empty()) {
    sys.server().host.toast("System logs", problem, "error");
    sys.page.put(status, {{"-text", problem}, {"-foreground", SOFT_RED}});
    return;
  }
  v.busy = true;
  v.tried = true;
  v.asked = sys.server().host.clock().monotonic();
  render_journal();
  sys.render_status();
  std::weak_ptr<int> alive = life_;
  sys.model.action("journal", payload, [this, alive, payload](const Json& result) {
    if (alive.lock()) journal_done(payload, result);
  });
}

void LogsSection::journal_done(const Json& payload, const Json& result) {
  SystemViewState& v = sys.model.views["journal"];
  v.busy = false;
  if (journal_ok(result)) {
    v.data = Json{{"logs", result["logs"]}, {"payload", payload}};
    ++v.answers;
    v.error.clear();
    v.at = sys.server().host.clock().wall();
  } else {
    v.error = fail_text(result, "journal", "Couldn't read the system logs.");
  }
  render_journal();
  sys.render_status();
}

void LogsSection::render_journal() {
  if (frame.empty()) return;
  const SystemViewState& v = sys.model.views["journal"];
  controls();
  const std::string sig = view_signature(v);
  auto& last = sys.model.sys_sigs["journal"];
  if (last != sig) {
    last = sig;
    sys.page.fill_text(view, journal_chunks(view_data(v), v.busy, v.error), true);
    ++sys.page.widget_calls;
  }
  const ColoredText s = journal_status(view_data(v), v.busy, v.error, v.at);
  sys.page.put(status, {{"-text", s.text}, {"-foreground", s.color}});
}

}  // namespace pelbo
