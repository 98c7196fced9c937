#include "app_window/server/server_page.h"

#include <algorithm>

#include "app_window/app.h"
#include "app_window/dialogs.h"
#include "app_window/fitting.h"
#include "app_window/hub_json.h"
#include "app_window/scroll.h"
#include "app_window/widget_kit.h"
#include "base/numfmt.h"
#include "base/text.h"
#include "platform/shell_open.h"
#include "tk/interp.h"
#include "tk/segmented.h"
#include "tk/style.h"

namespace pelbo {

using tk::list;

ServerPage::ServerPage(tk::Interp& t, const std::string& master, const std::string& name, PelboDesktopApp* a)
    : BasePage(t, master, name, a) {
  hub_caller = [](const std::string& method, const std::string& path, const std::optional<Json>& body,
                  double timeout) { return hub_json(method, path, body, timeout); };
}

// The window closed the live shell at quit already; a link left open is shut
// without a log line, since the window is going.
ServerPage::~ServerPage() = default;

// --- ServerHost over the window ------------------------------------------------

const Clock& ServerPage::clock() const { return app->clock; }
bool ServerPage::closing() const { return app->closing.load(); }
std::function<void(std::function<void()>)> ServerPage::poster() {
  UiPoster p = app->poster();
  return [p](std::function<void()> fn) { p.post(std::move(fn)); };
}
void ServerPage::hub_call(const std::string& method, const std::string& path, const std::optional<Json>& body,
                          double timeout, std::function<void(Json)> done,
                          std::function<void(std::exception_ptr)> failed) {
  auto caller = hub_caller;
  app->run_bg<Json>([caller, method, path, body, timeout] { return caller(method, path, body, timeout); },
                    std::move(done), std::move(failed));
}
PCClientNode* ServerPage::node() { return app->node.get(); }
void ServerPage::toast(const std::string& title, const std::string& message, const std::string& kind,
                       double duration) {
  app->toast(title, message, "", kind, duration);
}
void ServerPage::log(const std::string& text) { app->local_log(text); }
void ServerPage::confirm(const std::string& heading, const std::string& message, const std::string& button,
                         std::function<void()> on_confirm, bool danger) {
  app->confirm().ask(heading, message, button, std::move(on_confirm), danger);
}
void ServerPage::text_dialog(const std::string& name, std::function<void(TextDone)> load) {
  text_viewer().show(name, [load](pelbo::TextDone done) {
    load([done](std::optional<std::string> text, const std::string& error) {
      if (text) {
        done(*text);
      } else {
        done(std::nullopt, error);
      }
    });
  });
}
std::string ServerPage::arm(long long ms, std::function<void()> fire) { return app->timer().arm(ms, std::move(fire)); }
void ServerPage::cancel(const std::string& handle) { app->timer().cancel(handle); }
void ServerPage::open_url(const std::string& url) {
  app->run_bg([url] { platform::shell_open(url); });
}

ServerTextDialog& ServerPage::text_viewer() {
  if (!text_dialog_) text_dialog_ = std::make_unique<ServerTextDialog>(*app);
  return *text_dialog_;
}

PromptDialog& ServerPage::prompt() {
  if (!prompt_) prompt_ = std::make_unique<PromptDialog>(*app);
  return *prompt_;
}

// --- Widget helpers --------------------------------------------------------------

std::string ServerPage::label(const std::string& parent, const std::string& text, const std::string& font,
                              const std::string& color, const std::string& bg) {
  const std::string path = app->kit->style.child(parent, "l");
  tk.call({"label", path, "-text", text, "-font", font, "-foreground", color, "-background", bg, "-anchor", "w",
           "-borderwidth", 0, "-padx", 0, "-pady", 0, "-highlightthickness", 0, "-justify", "left"});
  return path;
}

tk::Label ServerPage::chip(const std::string& parent, const std::string& text, const std::string& color) {
  WidgetKit& kit = *app->kit;
  return tk::Label(kit.style, parent, text,
                   {color, CARD, kit.fonts(11, "bold"), tint(color, 0.16, CARD), "", 9, 8, 1, "center"});
}

void ServerPage::put(const std::string& widget, std::vector<std::pair<std::string, std::string>> options) {
  std::sort(options.begin(), options.end());
  std::string sig;
  for (const auto& [k, v] : options) sig += k + "\x1f" + v + "\x1e";
  auto [it, fresh] = shown_.try_emplace(widget, sig);
  if (!fresh && it->second == sig) return;
  it->second = sig;
  std::vector<tk::Arg> argv{widget, "configure"};
  for (const auto& [k, v] : options) {
    argv.emplace_back(k);
    argv.emplace_back(v);
  }
  tk.call(argv);
  ++widget_calls;
}

void ServerPage::put_hint(const std::string& hint, bool ready, const std::string& text, const std::string& before) {
  if (ready) {
    tk.call({"pack", "forget", hint});
    return;
  }
  put(hint, {{"-text", text}});
  tk.call({"pack", hint, "-side", "top", "-fill", "x", "-before", before, "-padx", app->kit->px(16), "-pady",
           list({0, app->kit->px(8)})});
}

void ServerPage::put_button(tk::Button& button, const std::string& text, bool enabled) {
  const std::string sig = text + (enabled ? "\x1f" "1" : "\x1f" "0");
  auto [it, fresh] = shown_.try_emplace("button:" + button.path, sig);
  if (!fresh && it->second == sig) return;
  it->second = sig;
  button.set_text(text);
  button.set_enabled(enabled);
  ++widget_calls;
}

void ServerPage::put_chip(tk::Label& label, const std::string& text, const std::string& color) {
  const std::string sig = text + "\x1f" + color;
  auto [it, fresh] = shown_.try_emplace("chip:" + label.path, sig);
  if (!fresh && it->second == sig) return;
  it->second = sig;
  // The chip's look for this colour: one hidden prototype per colour holds its style.
  auto style = chip_styles_.find(color);
  if (style == chip_styles_.end()) {
    style = chip_styles_.emplace(color, chip(chip_proto_, "", color).style).first;
  }
  tk.call({label.path, "configure", "-text", text, "-style", style->second});
  ++widget_calls;
}


void ServerPage::clear(const std::string& box) {
  const std::string children = tk.call({"winfo", "children", box});
  for (const auto& child : split_ws(children)) tk.call({"destroy", child});
  const std::string prefix = box + ".";
  for (auto it = shown_.begin(); it != shown_.end();) {
    const std::string& key = it->first;
    const auto at = key.find(prefix);
    if (at != std::string::npos && (at == 0 || key[at - 1] == '@' || key[at - 1] == ':')) {
      it = shown_.erase(it);
    } else {
      ++it;
    }
  }
}

std::unique_ptr<tk::Segmented> ServerPage::segmented(const std::string& parent, const std::vector<std::string>& values,
                                                     std::function<void(const std::string&)> command,
                                                     double /*height*/) {
  // The toolkit's segmented button has one height; the page's look is its own.
  return std::make_unique<tk::Segmented>(app->kit->style, parent, values, CARD, app->kit->fonts(11),
                                         std::move(command));
}

std::pair<std::unique_ptr<ScrollArea>, std::string> ServerPage::scroll_tab(const std::string& parent) {
  WidgetKit& kit = *app->kit;
  auto area = std::make_unique<ScrollArea>(kit.style, parent, BG, false);
  const std::string inner = kit.style.child(area->body, "inner");
  tk.call({"frame", inner, "-background", BG, "-borderwidth", 0});
  tk.call({"pack", inner, "-fill", "both", "-expand", 1, "-padx", kit.px(12), "-pady", list({0, kit.px(12)})});
  return {std::move(area), inner};
}

std::pair<std::string, std::string> ServerPage::text_box(const std::string& parent, int lines, const std::string& wrap) {
  WidgetKit& kit = *app->kit;
  const tk::Card box(kit.style, parent, {SURFACE, kit.background_of(parent), 10, BORDER, 1, 2});
  const std::string view = box.path + ".view";
  tk.call({"text", view, "-background", SURFACE, "-foreground", SOFT, "-font", kit.fonts.m(11), "-height", lines,
           "-wrap", wrap, "-borderwidth", 0, "-highlightthickness", 0, "-relief", "flat", "-padx", kit.px(8),
           "-pady", kit.px(6), "-insertbackground", TEXT, "-selectbackground", tint(CYAN, 0.3, SURFACE),
           "-selectforeground", TEXT, "-inactiveselectbackground", tint(CYAN, 0.22, SURFACE), "-state", "disabled"});
  for (const auto& [tag, color] : std::vector<std::pair<std::string, std::string>>{
           {"err", SOFT_RED}, {"warn", AMBER}, {"dim", DIM}, {"head", MUTED}, {"ok", GREEN}}) {
    tk.call({view, "tag", "configure", tag, "-foreground", color});
  }
  auto bar = std::make_unique<ThinScrollbar>(kit.style, box.path, std::vector<std::string>{view, "yview"}, SURFACE,
                                             kit.scale);
  tk.call({view, "configure", "-yscrollcommand", bar->set_command()});
  tk.call({"grid", view, "-row", 0, "-column", 0, "-sticky", "nsew"});
  tk.call({"grid", bar->path, "-row", 0, "-column", 1, "-sticky", "ns"});
  tk.call({"grid", "rowconfigure", box.path, 0, "-weight", 1});
  tk.call({"grid", "columnconfigure", box.path, 0, "-weight", 1});
  scrollbars_.push_back(std::move(bar));
  own_wheel(view);
  return {box.path, view};
}

void ServerPage::fill_text(const std::string& view, const std::vector<std::pair<std::string, std::string>>& chunks,
                           bool end) {
  tk.call({view, "configure", "-state", "normal"});
  tk.call({view, "delete", "1.0", "end"});
  for (const auto& [text_, tag] : chunks) {
    if (tag.empty()) {
      tk.call({view, "insert", "end", text_});
    } else {
      tk.call({view, "insert", "end", text_, tag});
    }
  }
  tk.call({view, "configure", "-state", "disabled"});
  if (end) {
    tk.call({view, "see", "end"});
  } else {
    tk.call({view, "yview", "moveto", 0});
  }
}

void ServerPage::own_wheel(const std::string& widget) {
  const std::string scroll = tk.command(
      [this, widget](const std::vector<std::string>& a) {
        const int delta = a.empty() ? 0 : std::stoi(a[0]);
        tk.call({widget, "yview", "scroll", delta > 0 ? -3 : 3, "units"});
      },
      widget);
  // The widget's own binding runs first and stops the event there.
  tk.call({"bind", widget, "<MouseWheel>", scroll + " %D; break"});
  tk.call({"bind", widget, "<Button-4>", scroll + " 120; break"});
  tk.call({"bind", widget, "<Button-5>", scroll + " -120; break"});
}

std::vector<std::string> ServerPage::table_head(const std::string& parent, const std::vector<std::string>& titles,
                                                int pad_from) {
  WidgetKit& kit = *app->kit;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const std::string l = label(parent, titles[i], kit.fonts.s(10), DIM);
    tk.call({"grid", l, "-row", 0, "-column", static_cast<int>(i), "-sticky", "w", "-pady", list({0, kit.px(4)}),
             "-padx", list({static_cast<int>(i) >= pad_from ? kit.px(12) : 0, 0})});
    out.push_back(l);
  }
  return out;
}

void ServerPage::sync_rows(const std::string& table, std::map<std::string, Row>& rows,
                           const std::vector<std::string>& keys, const std::function<Row(const std::string&)>& make) {
  bool changed = false;
  const std::set<std::string> wanted(keys.begin(), keys.end());
  for (auto it = rows.begin(); it != rows.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    for (const Cell& c : it->second.cells) {
      clear(c.path);
      shown_.erase(c.path);
      tk.call({"destroy", c.path});
    }
    it = rows.erase(it);
    changed = true;
  }
  for (const auto& k : keys) {
    if (!rows.count(k)) {
      rows.emplace(k, make(k));
      changed = true;
    }
  }
  if (!changed && orders[table] == keys) return;
  orders[table] = keys;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (const Cell& c : rows.at(keys[i]).cells) {
      shown_.erase("@" + c.path);  // placed again: the render decides what shows
      std::vector<tk::Arg> argv{"grid", c.path, "-row", static_cast<int>(i + 1), "-column", c.column};
      for (const auto& [k, v] : c.grid) {
        argv.emplace_back(k);
        argv.emplace_back(v);
      }
      tk.call(argv);
    }
  }
  ++widget_calls;
}

std::string ServerPage::button_slot(const std::string& parent, const std::string& text, std::function<void()> command,
                                    const std::string& icon, const std::string& kind, double height, double font) {
  ButtonOptions o;
  o.icon = icon;
  o.kind = kind;
  o.height = height;
  o.font_size = font;
  return app->kit->button(parent, text, std::move(command), o).path;
}

std::string ServerPage::underline_font(const std::string& font) {
  if (!link_font_.empty()) return link_font_;
  link_font_ = tk.call({"font", "create"});
  tk.call({"font", "configure", link_font_, "-family", tk.call({"font", "actual", font, "-family"}), "-size",
           tk.call({"font", "actual", font, "-size"}), "-weight", tk.call({"font", "actual", font, "-weight"}),
           "-underline", 1});
  return link_font_;
}

ServerPage::Row ServerPage::make_app_row(const std::string& key, const std::string& name) {
  WidgetKit& kit = *app->kit;
  Row r;
  r.name = name;
  const std::string pad = std::to_string(kit.px(12)) + " 0";
  r.dot = label(apps_box, "●", kit.fonts(12), DIM);
  r.cells.push_back({r.dot, 0, {{"-sticky", "w"}, {"-pady", std::to_string(kit.px(5))}}});
  const std::string title_box = kit.style.child(apps_box, "t");
  tk.call({"frame", title_box, "-background", CARD, "-borderwidth", 0});
  r.title = label(title_box, std::string(ellipsize(key, 34)), kit.fonts.s(12), TEXT);
  tk.call({"pack", r.title, "-side", "left"});
  r.new_chip.emplace(chip(title_box, "NEW", CYAN));
  r.cells.push_back({title_box, 1, {{"-sticky", "w"}, {"-padx", std::to_string(kit.px(8)) + " 0"}}});
  int column = 2;
  for (std::string* cell : {&r.status, &r.uptime, &r.memory, &r.cpu, &r.restarts}) {
    *cell = label(apps_box, "—", kit.fonts(12), SOFT);
    r.cells.push_back({*cell, column++, {{"-sticky", "w"}, {"-padx", pad}}});
  }
  const std::string buttons = kit.style.child(apps_box, "b");
  tk.call({"frame", buttons, "-background", CARD, "-borderwidth", 0});
  ButtonOptions o;
  o.height = 28;
  o.font_size = 11;
  o.icon = "log";
  r.logs.emplace(kit.button(buttons, "Logs", [this, name] { model.show_app_logs(name); }, o));
  o.icon = "refresh";
  r.restart.emplace(kit.button(buttons, "Restart", [this, name] { model.restart_app(name); }, o));
  tk.call({"pack", r.restart->path, "-side", "right"});
  tk.call({"pack", r.logs->path, "-side", "right", "-padx", list({0, kit.px(6)})});
  r.cells.push_back({buttons, 7, {{"-sticky", "e"}, {"-padx", pad}}});
  return r;
}

ServerPage::Row ServerPage::make_site_row(const std::string& domain) {
  WidgetKit& kit = *app->kit;
  Row r;
  r.name = domain;
  const std::string pad = std::to_string(kit.px(12)) + " 0";
  const bool linked = site_url(domain).has_value();
  r.link = label(sites_box, std::string(ellipsize(domain, 44)), kit.fonts.s(12), linked ? SKY : TEXT);
  if (linked) {
    tk.call({r.link, "configure", "-cursor", "hand2"});
    const std::string plain = kit.fonts.s(12), under = underline_font(plain);
    tk.call({"bind", r.link, "<Button-1>", tk.command([this, domain](auto&) { model.open_site(domain); }, r.link)});
    const std::string path = r.link;
    tk.call({"bind", r.link, "<Enter>",
             tk.command([this, path, under](auto&) { tk.call({path, "configure", "-font", under}); }, r.link)});
    tk.call({"bind", r.link, "<Leave>",
             tk.command([this, path, plain](auto&) { tk.call({path, "configure", "-font", plain}); }, r.link)});
  }
  r.cells.push_back({r.link, 0, {{"-sticky", "w"}, {"-pady", std::to_string(kit.px(5))}}});
  r.state_chip.emplace(chip(sites_box, "—", DIM));
  r.cells.push_back({r.state_chip->path, 1, {{"-sticky", "w"}, {"-padx", pad}}});
  r.ms = label(sites_box, "—", kit.fonts(12), SOFT);
  r.cells.push_back({r.ms, 2, {{"-sticky", "w"}, {"-padx", pad}}});
  r.cert = label(sites_box, "—", kit.fonts(12), SOFT);
  r.cells.push_back({r.cert, 3, {{"-sticky", "w"}, {"-padx", pad}}});
  ButtonOptions o;
  o.height = 26;
  o.font_size = 11;
  o.icon = "mute";
  r.mute.emplace(kit.button(sites_box, "Mute", [this, domain] { model.toggle_site(domain); }, o));
  r.cells.push_back({r.mute->path, 4, {{"-sticky", "e"}, {"-padx", pad}}});
  o.icon = "delete";
  o.kind = "ghost";
  r.remove.emplace(kit.button(sites_box, "Remove", [this, domain] { model.remove_site(domain); }, o));
  r.cells.push_back({r.remove->path, 5, {{"-sticky", "e"}, {"-padx", std::to_string(kit.px(6)) + " 0"}}});
  return r;
}

// --- Build -----------------------------------------------------------------------

void ServerPage::build() {
  WidgetKit& kit = *app->kit;
  chip_proto_ = kit.style.child(frame, "chips");
  tk.call({"frame", chip_proto_});
  tk.call({"grid", "columnconfigure", frame, 0, "-weight", 1});
  tk.call({"grid", "rowconfigure", frame, 3, "-weight", 1});
  build_header();
  build_cards();
  tk.call({"bind", scroll->path, "<Configure>", "+" + tk.command([this](auto&) { layout(); }, scroll->path)});
  model.on_built();
}

void ServerPage::build_header() {
  WidgetKit& kit = *app->kit;
  const PageHeader head = kit.page_header(frame, "Server", SUBTITLE);
  subtitle = head.subtitle;
  tk.call({"grid", head.frame, "-row", 0, "-column", 0, "-sticky", "ew", "-padx", kit.px(24), "-pady",
           list({kit.px(20), kit.px(12)})});
  ButtonOptions o;
  o.icon = "globe";
  o.kind = "outline";
  o.height = 32;
  sites_btn.emplace(kit.button(head.right, "Check sites now", [this] { model.check_sites(); }, o));
  tk.call({"pack", sites_btn->path, "-side", "right"});
  o.icon = "refresh";
  o.kind = "secondary";
  refresh_btn.emplace(kit.button(head.right, "Refresh", [this] { model.refresh(); }, o));
  tk.call({"pack", refresh_btn->path, "-side", "right", "-padx", list({0, kit.px(8)})});
  const std::string column = kit.style.child(head.right, "state");
  tk.call({"frame", column, "-background", BG, "-borderwidth", 0});
  tk.call({"pack", column, "-side", "right", "-padx", list({0, kit.px(12)})});
  status_chip.emplace(kit.style, column, "●  Checking…",
                      tk::LabelLook{DIM, BG, kit.fonts(11, "bold"), tint(DIM, 0.16, BG), "", 11, 10, 2, "center"});
  tk.call({"pack", status_chip->path, "-side", "top", "-anchor", "e"});
  checked = label(column, "", kit.fonts(11), DIM, BG);
  tk.call({"pack", checked, "-side", "top", "-anchor", "e", "-pady", list({kit.px(3), 0})});

  std::vector<std::string> names = tab_names();
  tabbar = std::make_unique<tk::Segmented>(kit.style, frame, names, BG, kit.fonts(12),
                                           [this](const std::string& name) { show_tab(name); });
  tabbar->set("Overview");
  tabbar_path = tabbar->path;
  tk.call({"grid", tabbar_path, "-row", 1, "-column", 0, "-sticky", "w", "-padx", kit.px(24), "-pady",
           list({0, kit.px(10)})});

  tk::Card card(kit.style, frame, {tint(AMBER, 0.1, BG), BG, 12, tint(AMBER, 0.4, BG), 1, 10});
  banner = card.path;
  tk.call({"grid", "columnconfigure", banner, 1, "-weight", 1});
  const std::string icon = kit.icons.get("error", 16, AMBER);
  const std::string badge = label(banner, icon.empty() ? "!" : "", kit.fonts.s(12), AMBER, tint(AMBER, 0.1, BG));
  if (!icon.empty()) tk.call({badge, "configure", "-image", icon});
  tk.call({"grid", badge, "-row", 0, "-column", 0, "-padx", list({kit.px(4), kit.px(10)})});
  banner_text = label(banner, "", kit.fonts.s(12), SOFT, tint(AMBER, 0.1, BG));
  tk.call({"grid", banner_text, "-row", 0, "-column", 1, "-sticky", "ew"});
  ButtonOptions retry;
  retry.icon = "refresh";
  retry.height = 28;
  const std::string again = kit.button(banner, "Try again", [this] { model.refresh(); }, retry).path;
  tk.call({"grid", again, "-row", 0, "-column", 2, "-padx", list({kit.px(10), 0})});
}

void ServerPage::build_cards() {
  WidgetKit& kit = *app->kit;
  scroll = std::make_unique<ScrollArea>(kit.style, frame, BG, false);
  tab_frames["Overview"] = scroll->path;
  tk.call({"grid", scroll->path, "-row", 3, "-column", 0, "-sticky", "nsew", "-padx", list({kit.px(18), kit.px(6)})});
  body = scroll->body;
  tk.call({"grid", "columnconfigure", body, 0, "-weight", 1, "-uniform", "cols"});
  tk.call({"grid", "columnconfigure", body, 1, "-weight", 1, "-uniform", "cols"});

  // The empty state.
  empty = kit.style.child(body, "empty");
  tk.call({"frame", empty, "-background", BG, "-borderwidth", 0});
  const std::string icon = kit.icons.get("server", 40, DIM);
  const std::string badge = label(empty, "", kit.fonts(12), DIM, BG);
  if (!icon.empty()) tk.call({badge, "configure", "-image", icon});
  tk.call({"pack", badge, "-side", "top", "-pady", list({kit.px(70), kit.px(12)})});
  empty_title = label(empty, "Checking your server…", kit.fonts.s(15), SOFT, BG);
  tk.call({empty_title, "configure", "-anchor", "center"});
  tk.call({"pack", empty_title, "-side", "top"});
  empty_text = label(empty, "", kit.fonts(12), MUTED, BG);
  tk.call({empty_text, "configure", "-anchor", "center", "-justify", "center", "-wraplength", kit.px(460)});
  tk.call({"pack", empty_text, "-side", "top", "-pady", list({kit.px(6), kit.px(14)})});
  ButtonOptions o;
  o.icon = "refresh";
  o.height = 32;
  empty_retry.emplace(kit.button(empty, "Try again", [this] { model.refresh(); }, o));

  auto note_in = [&](const tk::Card& card, const std::string& slot, const std::string& font) {
    const std::string n = label(slot, "", font, DIM, card.look.fill);
    tk.call({"pack", n, "-side", "right"});
    return n;
  };
  auto box_in = [&](const tk::Card& card) {
    const std::string b = kit.style.child(card.path, "box");
    tk.call({"frame", b, "-background", CARD, "-borderwidth", 0});
    tk.call({"pack", b, "-side", "top", "-fill", "x", "-padx", kit.px(16), "-pady", list({0, kit.px(14)})});
    return b;
  };

  problems_card.emplace(kit.card(body));
  problems_note = note_in(*problems_card, kit.card_header(*problems_card, "Problems", "error"), kit.fonts(11));
  problems_box = box_in(*problems_card);
  tk.call({"grid", "columnconfigure", problems_box, 1, "-weight", 1});

  res_card.emplace(kit.card(body));
  res_note = note_in(*res_card, kit.card_header(*res_card, "Resources", "health"), kit.fonts.s(11));
  const std::string res_box = box_in(*res_card);
  // The bars keep their width; the details take what is left.
  tk.call({"grid", "columnconfigure", res_box, 3, "-minsize", kit.px(118), "-weight", 1});
  int row = 0;
  for (const MeterRow& m : METERS) {
    Meter meter;
    const std::string title = label(res_box, std::string(m.title), kit.fonts(12), MUTED);
    tk.call({"grid", title, "-row", row, "-column", 0, "-sticky", "w", "-pady", kit.px(5)});
    meter.bar = std::make_unique<tk::ProgressBar>(kit.style, res_box, CARD, BORDER, std::string(m.accent), 200, 8);
    tk.call({"grid", meter.bar->path, "-row", row, "-column", 1, "-sticky", "ew", "-padx", kit.px(12)});
    meter.value = label(res_box, "—", kit.fonts.s(12), TEXT);
    tk.call({meter.value, "configure", "-width", 5, "-anchor", "e"});
    tk.call({"grid", meter.value, "-row", row, "-column", 2, "-sticky", "e"});
    meter.detail = label(res_box, "", kit.fonts(11), DIM);
    tk.call({"grid", meter.detail, "-row", row, "-column", 3, "-sticky", "w", "-padx", list({kit.px(12), 0})});
    meters[std::string(m.key)] = std::move(meter);
    ++row;
  }
  const std::string foot = kit.style.child(res_box, "foot");
  tk.call({"frame", foot, "-background", CARD, "-borderwidth", 0});
  tk.call({"grid", foot, "-row", row, "-column", 0, "-columnspan", 4, "-sticky", "ew", "-pady", list({kit.px(8), 0})});
  load_label = label(foot, "", kit.fonts(11), MUTED);
  tk.call({"pack", load_label, "-side", "left"});
  uptime_label = label(foot, "", kit.fonts(11), MUTED);
  tk.call({"pack", uptime_label, "-side", "right"});

  svc_card.emplace(kit.card(body));
  kit.card_header(*svc_card, "Services & containers", "gear");
  svc_box = box_in(*svc_card);
  tk.call({"grid", "columnconfigure", svc_box, 0, "-weight", 1});

  apps_card.emplace(kit.card(body));
  apps_note = note_in(*apps_card, kit.card_header(*apps_card, "Apps", "apps", "pm2"), kit.fonts(11));
  apps_info = label(apps_card->path, APPS_EXPLAINER, kit.fonts(11), DIM);
  wrap_to_width(tk, apps_info, kit.px(720));
  tk.call({"pack", apps_info, "-side", "top", "-fill", "x", "-padx", kit.px(16), "-pady", list({0, kit.px(10)})});
  apps_box = box_in(*apps_card);
  tk.call({"grid", "columnconfigure", apps_box, 7, "-weight", 1});
  apps_head = table_head(apps_box, {"", "APP", "STATUS", "UPTIME", "MEMORY", "CPU", "RESTARTS"}, 2);
  apps_empty = label(apps_box, "No pm2 apps reported by the server.", kit.fonts(12), MUTED);

  sites_card.emplace(kit.card(body));
  sites_note = note_in(*sites_card, kit.card_header(*sites_card, "Websites", "globe"), kit.fonts(11));
  sites_box = box_in(*sites_card);
  tk.call({"grid", "columnconfigure", sites_box, 4, "-weight", 1});
  sites_head = table_head(sites_box, {"WEBSITE", "STATUS", "RESPONSE", "CERTIFICATE"}, 1);
  sites_empty = label(sites_box, "No websites found in the server's nginx config.", kit.fonts(12), MUTED);
  const std::string add = kit.style.child(sites_card->path, "add");
  tk.call({"frame", add, "-background", CARD, "-borderwidth", 0});
  tk.call({"pack", add, "-side", "top", "-fill", "x", "-padx", kit.px(16), "-pady", list({0, kit.px(4)})});
  site_entry.emplace(kit.style, add,
                     tk::EntryLook{SURFACE, BORDER, tint(CYAN, 0.45, SURFACE), CARD, TEXT, DIM, kit.fonts(12), 10, 30,
                                   0},
                     std::string("Add a website to watch, e.g. ") + SITE_EXAMPLE);
  tk.call({"pack", site_entry->path, "-side", "left", "-fill", "x", "-expand", 1});
  auto add_site = [this] {
    model.site_field = site_entry->get();
    model.add_site();
  };
  tk.call({"bind", site_entry->path, "<Return>", tk.command([add_site](auto&) { add_site(); }, site_entry->path)});
  ButtonOptions ao;
  ao.icon = "globe";
  ao.height = 30;
  ao.font_size = 11;
  site_add_btn.emplace(kit.button(add, "Add website", add_site, ao));
  tk.call({"pack", site_add_btn->path, "-side", "left", "-padx", list({kit.px(8), 0})});
  site_msg = label(sites_card->path, "", kit.fonts(11), DIM);
  wrap_to_width(tk, site_msg, kit.px(640));
  tk.call({"pack", site_msg, "-side", "top", "-fill", "x", "-padx", kit.px(16), "-pady", list({0, kit.px(14)})});
}

// --- Lifecycle --------------------------------------------------------------------

void ServerPage::on_show() {
  model.visible = visible;
  model.on_show();
}

void ServerPage::on_hide() {
  model.visible = false;
  model.on_hide();
}

void ServerPage::tick() {
  model.visible = visible;
  model.tick();
}

void ServerPage::on_device(const Json& device) { model.on_device(device); }

void ServerPage::sync_device() {
  model.visible = visible;
  model.sync_device();
}

void ServerPage::term_disconnect(bool quiet) { model.term_disconnect(quiet); }

// --- Tabs -------------------------------------------------------------------------

std::vector<std::string> ServerPage::tab_names() const {
  std::vector<std::string> names{"Overview"};
  for (auto name : TABS) {
    if (name != "Overview" && server_tab_makers().count(std::string(name))) names.emplace_back(name);
  }
  return names;
}

void ServerPage::show_tab(const std::string& name) {
  const auto names = tab_names();
  if (!built || std::find(names.begin(), names.end(), name) == names.end()) return;
  if (tabbar->get() != name) tabbar->set(name);
  if (!tab_frames.count(name)) {
    tabs[name] = server_tab_makers().at(name)(*this);
    tab_frames[name] = tabs[name]->build(frame);
    model.ready_sig.reset();
  }
  for (const auto& [other, path] : tab_frames) {
    if (other != name) tk.call({"grid", "remove", path});
  }
  tk.call({"grid", tab_frames[name], "-row", 3, "-column", 0, "-sticky", "nsew"});
  const bool leaving_terminal = model.tab == "Terminal" && name != "Terminal";
  model.tab = name;
  if (leaving_terminal) model.term_disconnect();
  model.render_ready();
  tab_shown();
}

void ServerPage::tab_shown() {
  if (!visible) return;
  if (auto it = tabs.find(model.tab); it != tabs.end()) it->second->shown();
}

void ServerPage::tab_tick() {
  if (auto it = tabs.find(model.tab); it != tabs.end()) it->second->tick();
}

void ServerPage::term_closed(bool quiet) {
  for (auto& [name, tab] : tabs) tab->term_closed(quiet);
}

void ServerPage::apply_ready(bool ready, const std::string& hint) {
  for (auto& [name, tab] : tabs) tab->ready(ready, hint);
}

std::string ServerPage::tabs_signature() const {
  std::string sig;
  for (const auto& [name, tab] : tabs) sig += name + ",";
  return sig + "|" + model.term_mode;
}

// --- Layout -----------------------------------------------------------------------

void ServerPage::layout(std::optional<double> width) {
  if (!built) return;
  const double scale = std::max(0.5, app->kit->scale);
  const double w = width ? *width : std::stod(tk.call({"winfo", "width", scroll->path})) / scale;
  const int n = layout_columns(w);
  if (n == 0) return;
  if (n != cols && cards_on) {
    cols = n;
    place_cards();
  }
  const int next_wrap = problems_wrap(w);
  if (next_wrap != wrap) {
    wrap = next_wrap;
    tk.call({banner_text, "configure", "-wraplength", app->kit->px(banner_wrap(w))});
    if (model.status) render_problems();
  }
}

void ServerPage::place_cards() {
  const int pad = app->kit->px(6);
  auto grid = [&](const std::string& path, int row, int column, int span, const std::string& sticky) {
    tk.call({"grid", path, "-row", row, "-column", column, "-columnspan", span, "-sticky", sticky, "-padx", pad,
             "-pady", pad});
  };
  if (cols == 2) {
    grid(res_card->path, 1, 0, 1, "nsew");
    grid(svc_card->path, 1, 1, 1, "nsew");
  } else {
    grid(res_card->path, 1, 0, 2, "nsew");
    grid(svc_card->path, 2, 0, 2, "nsew");
  }
  grid(apps_card->path, 3, 0, 2, "ew");
  grid(sites_card->path, 4, 0, 2, "ew");
}

}  // namespace pelbo
