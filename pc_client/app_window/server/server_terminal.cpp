#include "app_window/server/server_terminal.h"

#include <cmath>

#include "app_window/app.h"
#include "app_window/fitting.h"
#include "app_window/scroll.h"
#include "app_window/widget_kit.h"
#include "base/text.h"
#include "config.h"
#include "skills/secret_scrub.h"
#include "term_view.h"
#include "tk/interp.h"
#include "tk/segmented.h"

namespace pelbo {

using tk::list;

ServerTerminal::ServerTerminal(ServerPage& p) : page(p) {
  if (!live_available()) page.model.term_mode = TERM_RUN;
}

ServerTerminal::~ServerTerminal() = default;

bool ServerTerminal::live_available() const { return static_cast<bool>(page.model.link_factory); }

std::string ServerTerminal::server_name() const {
  if (page.model.server) {
    const std::string name = text(member(*page.model.server, "name"));
    if (!name.empty()) return name;
  }
  return "the server";
}

// --- Building ----------------------------------------------------------------------

std::string ServerTerminal::build(const std::string& parent) {
  tk::Interp& tk = page.tk;
  WidgetKit& kit = *page.app->kit;
  frame = kit.style.child(parent, "terminal");
  tk.call({"frame", frame, "-background", BG, "-borderwidth", 0});
  const tk::Card card(kit.style, frame, {CARD, BG, 16, BORDER, 1, 0});
  tk.call({"pack", card.path, "-fill", "both", "-expand", 1, "-padx", kit.px(24), "-pady", list({0, kit.px(20)})});
  const std::string inner = kit.style.child(card.path, "in");
  tk.call({"frame", inner, "-background", CARD, "-borderwidth", 0});
  tk.call({"pack", inner, "-fill", "both", "-expand", 1, "-padx", kit.px(16), "-pady", kit.px(14)});
  tk.call({"grid", "columnconfigure", inner, 0, "-weight", 1});
  tk.call({"grid", "rowconfigure", inner, 1, "-weight", 1});

  // The bar: mode, status, New session.
  bar = kit.style.child(inner, "bar");
  tk.call({"frame", bar, "-background", CARD, "-borderwidth", 0});
  tk.call({"grid", bar, "-row", 0, "-column", 0, "-sticky", "ew", "-pady", list({0, kit.px(10)})});
  std::vector<std::string> values;
  if (live_available()) values.emplace_back(TERM_LIVE);
  values.emplace_back(TERM_RUN);
  modes = page.segmented(bar, values, [this](const std::string& mode) { set_mode(mode); }, 28);
  modes->set(page.model.term_mode);
  tk.call({"pack", modes->path, "-side", "left"});
  status = page.label(bar, "", kit.fonts(12), DIM);
  tk.call({"pack", status, "-side", "left", "-padx", list({kit.px(12), 0})});
  if (live_available()) {
    ButtonOptions o;
    o.icon = "refresh";
    o.height = 28;
    o.font_size = 11;
    new_session.emplace(kit.button(bar, "New session", [this] { term_connect(); }, o));
  }

  // The live area.
  const tk::Card box(kit.style, inner, {SURFACE, CARD, 12, BORDER, 1, 2});
  live = box.path;
  tk.call({"grid", "rowconfigure", live, 0, "-weight", 1});
  tk.call({"grid", "columnconfigure", live, 0, "-weight", 1});
  if (live_available()) {
    TerminalViewOptions o;
    o.family = kit.fonts.mono;
    o.size = -std::max(1, static_cast<int>(std::lround(13 * kit.scale)));
    o.fg = SOFT;
    o.bg = SURFACE;
    o.accent = CYAN;
    o.select_bg = tint(CYAN, 0.3, SURFACE);
    std::weak_ptr<int> alive = life_;
    o.on_input = [this, alive](const std::string& data) {
      if (alive.lock()) term_send(data);
    };
    o.on_resize = [this, alive](int cols, int rows) {
      if (alive.lock()) term_resized(cols, rows);
    };
    o.on_copied = [app = page.app](const std::string& copied) { app->copy_text(copied); };
    o.make_scrollbar = [&kit](const std::string& parent, const std::vector<std::string>& command) {
      auto thin = std::make_shared<ThinScrollbar>(kit.style, parent, command, SURFACE, kit.scale);
      return TerminalScrollbar{thin->path, thin->set_command(), thin};
    };
    o.pad = kit.px(6);
    o.timer = &page.app->timer();
    view = std::make_unique<TerminalView>(tk, live, o);
    view->enabled = false;
    tk.call({"grid", view->path, "-row", 0, "-column", 0, "-sticky", "nsew"});
  }

  // The runner.
  runner = kit.style.child(inner, "runner");
  tk.call({"frame", runner, "-background", CARD, "-borderwidth", 0});
  tk.call({"grid", "columnconfigure", runner, 0, "-weight", 1});
  tk.call({"grid", "rowconfigure", runner, 1, "-weight", 1});
  const std::string top = kit.style.child(runner, "top");
  tk.call({"frame", top, "-background", CARD, "-borderwidth", 0});
  tk.call({"grid", top, "-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "ew", "-pady", list({0, kit.px(8)})});
  tk.call({"pack", page.label(top, TERM_RUNNER_NOTE, kit.fonts(12), MUTED), "-side", "left"});
  ButtonOptions ghost;
  ghost.icon = "delete";
  ghost.kind = "ghost";
  ghost.height = 28;
  ghost.font_size = 11;
  clear_button.emplace(kit.button(top, "Clear", [this] { term_clear(); }, ghost));
  tk.call({"pack", clear_button->path, "-side", "right"});
  ButtonOptions copy;
  copy.icon = "copy";
  copy.height = 28;
  copy.font_size = 11;
  copy_button.emplace(kit.button(top, "Copy", [this] { term_copy(); }, copy));
  tk.call({"pack", copy_button->path, "-side", "right", "-padx", list({0, kit.px(6)})});

  const auto [out_box, out_view] = page.text_box(runner, 12, "char");
  output = out_view;
  tk.call({output, "configure", "-font", kit.fonts.m(12)});
  tk.call({output, "tag", "configure", "prompt", "-foreground", CYAN});
  tk.call({"grid", out_box, "-row", 1, "-column", 0, "-columnspan", 2, "-sticky", "nsew"});
  term_clear();
  tk.call({output, "configure", "-state", "normal"});
  tk.call({output, "insert", "end", TERM_RUNNER_WELCOME, "dim"});
  tk.call({output, "configure", "-state", "disabled"});
  welcome_ = true;  // the opening line is not counted

  tk.call({"grid", page.label(runner, "Folder", kit.fonts.s(11), MUTED), "-row", 2, "-column", 0, "-columnspan", 2,
           "-sticky", "w", "-pady", list({kit.px(10), kit.px(4)})});
  folder.emplace(kit.style, runner, WidgetKit::field_look(kit.fonts.m(12), 0, 34), "~ (home)");
  tk.call({"grid", folder->path, "-row", 3, "-column", 0, "-columnspan", 2, "-sticky", "ew"});
  tk.call({"grid", page.label(runner, "Command", kit.fonts.s(11), MUTED), "-row", 4, "-column", 0, "-columnspan", 2,
           "-sticky", "w", "-pady", list({kit.px(10), kit.px(4)})});
  const tk::Card input_box(kit.style, runner, {SURFACE, CARD, 10, BORDER, 1, 2});
  command = input_box.path + ".input";
  tk.call({"text", command, "-height", 2, "-wrap", "char", "-undo", 1, "-font", kit.fonts.m(12), "-background",
           SURFACE, "-foreground", TEXT, "-insertbackground", TEXT, "-borderwidth", 0, "-highlightthickness", 0,
           "-relief", "flat", "-padx", kit.px(8), "-pady", kit.px(6), "-selectbackground", tint(CYAN, 0.3, SURFACE),
           "-selectforeground", TEXT});
  tk.call({"pack", command, "-fill", "both", "-expand", 1});
  tk.call({"grid", input_box.path, "-row", 5, "-column", 0, "-sticky", "ew"});
  const std::string run = tk.command([this](const std::vector<std::string>&) { term_run(); }, command);
  const std::string back = tk.command([this](const std::vector<std::string>&) { term_history(-1); }, command);
  const std::string forward = tk.command([this](const std::vector<std::string>&) { term_history(1); }, command);
  tk.call({"bind", command, "<Control-Return>", run + "; break"});
  tk.call({"bind", command, "<Control-KP_Enter>", run + "; break"});
  tk.call({"bind", command, "<Control-Up>", back + "; break"});
  tk.call({"bind", command, "<Control-Down>", forward + "; break"});
  ButtonOptions primary;
  primary.icon = "play";
  primary.kind = "primary";
  primary.height = 34;
  primary.width = 96;
  run_button.emplace(kit.button(runner, "Run", [this] { term_run(); }, primary));
  tk.call({"grid", run_button->path, "-row", 5, "-column", 1, "-sticky", "se", "-padx", list({kit.px(10), 0})});

  hint = page.label(inner, "", kit.fonts(11), DIM);
  wrap_to_width(tk, hint, kit.px(640));
  tk.call({"grid", hint, "-row", 2, "-column", 0, "-sticky", "ew", "-pady", list({kit.px(10), 0})});
  layout();
  return frame;
}

void ServerTerminal::layout() {
  tk::Interp& tk = page.tk;
  const bool live_mode = page.model.term_mode == TERM_LIVE && live_available();
  if (live_mode) {
    tk.call({"grid", "remove", runner});
    tk.call({"grid", live, "-row", 1, "-column", 0, "-sticky", "nsew"});
    tk.call({"pack", new_session->path, "-side", "right"});
  } else {
    tk.call({"grid", "remove", live});
    if (new_session) tk.call({"pack", "forget", new_session->path});
    tk.call({"grid", runner, "-row", 1, "-column", 0, "-sticky", "nsew"});
  }
  page.model.ready_sig.reset();
  page.model.render_ready();
}

void ServerTerminal::set_mode(const std::string& mode) {
  page.model.term_mode = mode;
  if (modes && modes->get() != mode) modes->set(mode);
  layout();
  page.tab_shown();
}

// --- Readiness and showing -----------------------------------------------------------

void ServerTerminal::ready(bool ready, const std::string& not_ready) {
  const bool live_mode = page.model.term_mode == TERM_LIVE && live_available();
  if (ready) {
    page.put(hint, {{"-text", terminal_hint(live_mode ? TERM_LIVE : TERM_RUN)}, {"-foreground", DIM}});
  } else {
    page.put(hint, {{"-text", not_ready}, {"-foreground", AMBER}});
  }
  render_buttons();
}

void ServerTerminal::render_buttons() {
  const bool ready = page.model.ready.value_or(false);
  if (run_button) page.put_button(*run_button, busy ? "Running…" : "Run", ready && !busy);
  if (new_session) page.put_button(*new_session, "New session", ready);
}

void ServerTerminal::shown() {
  if (page.model.term_mode == TERM_LIVE && live_available()) {
    ServerModel& m = page.model;
    if (m.term_autoconnect && m.ready.value_or(false) && !m.link && m.term_state == "idle") term_connect();
    if (view) view->focus_term();
  } else {
    page.tk.call({"focus", command});
  }
}

// --- The live shell ------------------------------------------------------------------

void ServerTerminal::term_status(const std::string& text, const std::string& color) {
  status_color = color;
  page.put(status, {{"-text", text}, {"-foreground", color}});
}

void ServerTerminal::term_connect() {
  if (!live_available() || !view) return;
  ServerModel& m = page.model;
  m.term_disconnect(true);
  if (!m.reachable()) {
    term_status("Server offline", AMBER);
    view->reset();
    view->notice(m.not_ready_text());
    return;
  }
  view->reset();
  view->enabled = true;
  const auto [cols, rows] = view->size();
  PCClientNode* engine = page.node();
  const std::string server_url = engine ? engine->server_url() : config::SERVER_URL();
  const std::string token = engine ? engine->token() : config::TOKEN();
  TerminalLinkOptions options;
  options.cols = cols;
  options.rows = rows;
  options.token = token;
  options.sid = new_sid();
  const std::string sid = options.sid;
  auto post = page.poster();
  std::weak_ptr<int> alive = life_;
  // Runs on the link's thread, possibly after the link is gone: it holds
  // only the poster, the session id and a weak hold on this tab.
  auto on_event = [post, alive, sid, this](const TerminalEvent& event) {
    post([alive, sid, event, this] {
      if (alive.lock()) term_event(sid, event);
    });
  };
  TerminalLink& link = m.term_open(hub_events_url(server_url, token), std::move(on_event), options);
  term_status("Connecting…", AMBER);
  page.log("[UI] Server terminal: opening a shell on " + server_name());
  link.start();
  view->focus_term();
}

void ServerTerminal::term_closed(bool quiet) {
  if (view) view->enabled = false;
  if (view) view->run_frame();  // the cursor goes with the session
  if (!quiet) term_status("", DIM);
}

void ServerTerminal::term_send(const std::string& data) {
  ServerModel& m = page.model;
  if (m.link && (m.term_state == "connecting" || m.term_state == "open")) m.link->send_input(data);
}

void ServerTerminal::term_resized(int cols, int rows) {
  if (page.model.link) page.model.link->resize(cols, rows);
}

void ServerTerminal::term_event(const std::string& sid, const TerminalEvent& event) {
  if (!view) return;
  auto step = page.model.term_event(sid, event, server_name(), status_color == GREEN);
  if (!step) return;
  if (step->status) term_status(step->status->first, step->status->second);
  if (!step->feed.empty()) view->feed(std::move(step->feed));
  if (step->end) term_ended(step->end->first, step->end->second);
}

void ServerTerminal::term_ended(const std::string& why, const std::string& color) {
  ServerModel& m = page.model;
  m.term_state = "ended";
  m.link.reset();
  if (view) {
    view->enabled = false;
    view->notice(ended_notice(why));
  }
  term_status(why, color);
  page.log("[UI] Server terminal: " + why);
}

// --- The runner --------------------------------------------------------------------

void ServerTerminal::term_run() {
  tk::Interp& tk = page.tk;
  const std::string typed = trim(tk.call({command, "get", "1.0", "end - 1 chars"}));
  if (typed.empty() || busy) return;
  if (!page.model.need_ready("Terminal")) return;
  history.add(typed);
  const std::string where = folder ? trim(folder->get()) : std::string();
  const Json payload = shell_payload(typed, where);
  tk.call({command, "delete", "1.0", "end"});
  for (const auto& [piece, tag] : shell_echo(where, typed)) term_write(piece, tag);
  busy = true;
  render_buttons();
  page.log("[UI] Server shell: " + ellipsize(updater_skill::scrub_secrets(typed), 80));
  std::weak_ptr<int> alive = life_;
  page.model.action("run_shell", payload, [this, alive](const Json& answer) {
    if (alive.lock()) term_done(answer);
  });
}

void ServerTerminal::term_done(const Json& answer) {
  busy = false;
  render_buttons();
  for (const auto& [piece, tag] : shell_answer(answer)) term_write(piece, tag);
}

void ServerTerminal::term_write(const std::string& piece, const std::string& tag) {
  tk::Interp& tk = page.tk;
  tk.call({output, "configure", "-state", "normal"});
  tk.call({output, "insert", "end", piece, tag});
  if (const int excess = lines.add(piece); excess > 0) {
    // The opening line, still there, goes with the first cut.
    const int cut = excess + (welcome_ ? 1 : 0);
    welcome_ = false;
    tk.call({output, "delete", "1.0", std::to_string(cut + 1) + ".0"});
  }
  tk.call({output, "configure", "-state", "disabled"});
  tk.call({output, "see", "end"});
}

void ServerTerminal::term_history(int step) {
  const auto shown_text = history.step(step);
  if (!shown_text) return;
  page.tk.call({command, "delete", "1.0", "end"});
  page.tk.call({command, "insert", "1.0", *shown_text});
}

void ServerTerminal::term_clear() {
  tk::Interp& tk = page.tk;
  tk.call({output, "configure", "-state", "normal"});
  tk.call({output, "delete", "1.0", "end"});
  tk.call({output, "configure", "-state", "disabled"});
  lines.count = 0;
  welcome_ = false;
}

void ServerTerminal::term_copy() { page.app->copy_text(trim(page.tk.call({output, "get", "1.0", "end - 1 chars"}))); }

}  // namespace pelbo
