// The window's header (logo, this PC's name, the connection badge, the two
// web buttons), its sidebar (a button for each page, the activity count, the
// hub card), the keyboard shortcuts, and how a status display is put on them.
#include <algorithm>

#include "app_window/app.h"
#include "app_window/hub_json.h"
#include "app_window/scroll.h"
#include "app_window/widget_kit.h"
#include "config.h"
#include "setup_dialog.h"
#include "tk/card.h"
#include "tk/interp.h"

namespace pelbo {

using tk::list;

namespace {

// Vertical padding that makes a label of `font` `height` device pixels high.
int pad_for_height(tk::Interp& tk, const std::string& font, int height) {
  const int line = std::stoi(tk.call({"font", "metrics", font, "-linespace"}));
  return std::max(0, (height - line) / 2);
}

}  // namespace

void PelboDesktopApp::_build_header() {
  Fonts& fonts = kit->fonts;
  const std::string header = ".header";
  tk.call({"frame", header, "-background", SURFACE, "-borderwidth", 0, "-highlightthickness", 0, "-height", px(64)});
  tk.call({"grid", header, "-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "ew"});
  tk.call({"grid", "propagate", header, 0});
  tk.call({"grid", "columnconfigure", header, 1, "-weight", 1});
  tk.call({"grid", "rowconfigure", header, 0, "-weight", 1});
  tk.call({"grid", "rowconfigure", header, 1, "-weight", 1});
  const std::string line = ".header_line";
  tk.call({"frame", line, "-background", BORDER, "-height", std::max(1, px(1)), "-borderwidth", 0});
  tk.call({"grid", line, "-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "sew"});

  // The logo over two lines, then the name and the device line.
  tk::LabelLook logo_look{TEXT, SURFACE, fonts(12)};
  logo_look.image = logo;
  tk::Label logo_label(kit->style, header, "", logo_look);
  tk.call({"grid", logo_label.path, "-row", 0, "-column", 0, "-rowspan", 2, "-padx", list({px(18), px(12)})});
  const std::string title = ".header.title";
  tk.call({"frame", title, "-background", SURFACE, "-borderwidth", 0});
  tk.call({"grid", title, "-row", 0, "-column", 1, "-sticky", "sw"});
  tk::Label pelbo_word(kit->style, title, "PELBO", {TEXT, SURFACE, fonts(17, "bold")});
  tk::Label pc_word(kit->style, title, " PC", {CYAN, SURFACE, fonts(17, "bold")});
  tk.call({"pack", pelbo_word.path, pc_word.path, "-side", "left"});
  device_label.emplace(kit->style, header,
                       (node ? node->device_name() : std::string()) + " \xC2\xB7 " + PCClientNode::_platform_name(),
                       tk::LabelLook{MUTED, SURFACE, fonts(12)});
  tk.call({"grid", device_label->path, "-row", 1, "-column", 1, "-sticky", "nw"});

  // The status column and the two web buttons.
  const std::string status = ".header.status";
  tk.call({"frame", status, "-background", SURFACE, "-borderwidth", 0});
  tk.call({"grid", status, "-row", 0, "-column", 2, "-rowspan", 2});
  tk::LabelLook badge_look{AMBER, SURFACE, fonts(12, "bold"), tint(AMBER, 0.14, SURFACE)};
  badge_look.radius = 12;
  badge_look.padx = 12;
  badge_look.anchor = "center";
  badge.emplace(kit->style, status, "\xE2\x97\x8F  Connecting\xE2\x80\xA6", badge_look);
  tk.call({badge->path, "configure", "-padding",
           list({px(12), pad_for_height(tk, badge_look.font, px(26))})});
  tk.call({"pack", badge->path, "-side", "top", "-anchor", "e"});
  hub_label.emplace(kit->style, status, _short_hub(), tk::LabelLook{DIM, SURFACE, fonts(11)});
  tk.call({"pack", hub_label->path, "-side", "top", "-anchor", "e", "-pady", list({px(2), 0})});
  ButtonOptions dash;
  dash.icon = "dashboard";
  dash.kind = "outline";
  dash.height = 36;
  tk::Button dashboard = kit->button(header, "Open Dashboard", [this] { open_dashboard(); }, dash);
  tk.call({"grid", dashboard.path, "-row", 0, "-column", 3, "-rowspan", 2, "-padx", list({px(14), 0})});
  ButtonOptions call;
  call.icon = "call";
  call.kind = "success";
  call.height = 36;
  tk::Button voice_call = kit->button(header, "Voice Call", [this] { open_voice_call(); }, call);
  tk.call({"grid", voice_call.path, "-row", 0, "-column", 4, "-rowspan", 2, "-padx", list({px(8), px(16)})});
}

void PelboDesktopApp::_build_sidebar() {
  Fonts& fonts = kit->fonts;
  tk.call({"frame", ".sidebar", "-background", SURFACE, "-borderwidth", 0, "-highlightthickness", 0, "-width",
           px(208)});
  tk.call({"grid", ".sidebar", "-row", 1, "-column", 0, "-sticky", "ns"});
  tk.call({"grid", "propagate", ".sidebar", 0});
  // The menu and the hub card scroll together when the window is too short
  // for both (its smallest sizes), so the card's lines and button stay whole
  // and in reach; otherwise the card keeps to the bottom.
  ScrollArea scroll(kit->style, ".sidebar", SURFACE);
  tk.call({"grid", scroll.path, "-row", 0, "-column", 0, "-sticky", "nsew"});
  tk.call({"grid", "rowconfigure", ".sidebar", 0, "-weight", 1});
  tk.call({"grid", "columnconfigure", ".sidebar", 0, "-weight", 1});
  const std::string side = scroll.body;
  tk.call({"grid", "columnconfigure", side, 0, "-weight", 1});
  tk::Label menu(kit->style, side, "MENU", {DIM, SURFACE, fonts.s(10)});
  tk.call({"grid", menu.path, "-row", 0, "-column", 0, "-sticky", "w", "-padx", list({px(22), 0}),
           "-pady", list({px(18), px(6)})});

  int row = 1;
  for (const PageRow& page_row : page_table) {
    tk::ButtonLook look;
    look.fill = "";
    look.hover = CARD;
    look.text = MUTED;
    look.radius = 10;
    look.outside = SURFACE;
    look.font = fonts(13);
    look.icon = kit->icons.get(page_row.key, 17, MUTED);
    look.height = 40;
    look.width = 28;
    look.anchor = "w";
    const std::string key = page_row.key;
    tk::Button b(kit->style, side, "  " + page_row.label, [this, key] { show_page(key); }, look);
    tk.call({"grid", b.path, "-row", row, "-column", 0, "-sticky", "ew", "-padx", px(12), "-pady", list({0, px(2)})});
    nav.emplace(key, b);
    ++row;
  }

  tk::LabelLook count{"#FFFFFF", SURFACE, fonts(10, "bold"), PURPLE};
  count.radius = 9;
  count.anchor = "center";
  activity_badge.emplace(kit->style, side, "", count);

  tk.call({"grid", "rowconfigure", side, row, "-weight", 1});
  ++row;
  tk::Card card(kit->style, side, {CARD, SURFACE, 14, BORDER, 1, 12});
  tk.call({"grid", card.path, "-row", row, "-column", 0, "-sticky", "ew", "-padx", px(12), "-pady", px(14)});
  tk::Label heading(kit->style, card.path, "HUB SESSION", {DIM, CARD, fonts.s(10)});
  tk.call({"pack", heading.path, "-side", "top", "-anchor", "w"});
  side_status.emplace(kit->style, card.path, "Connecting\xE2\x80\xA6", tk::LabelLook{AMBER, CARD, fonts.s(13)});
  tk.call({"pack", side_status->path, "-side", "top", "-anchor", "w", "-pady", list({px(4), 0})});
  tk::LabelLook detail{MUTED, CARD, fonts(11)};
  detail.wrap = px(160);
  side_detail.emplace(kit->style, card.path, _short_hub(), detail);
  tk.call({"pack", side_detail->path, "-side", "top", "-anchor", "w", "-pady", list({px(2), 0})});
  side_actions.emplace(kit->style, card.path, "0 actions handled", tk::LabelLook{MUTED, CARD, fonts(11)});
  tk.call({"pack", side_actions->path, "-side", "top", "-anchor", "w", "-pady", list({px(2), px(8)})});
  tk::ButtonLook out;
  out.fill = "";
  out.hover = SURFACE;
  out.text = MUTED;
  out.edge = BORDER;
  out.edge_width = 1;
  out.radius = 6;
  out.outside = CARD;
  out.font = fonts(11);
  out.height = 26;
  out.width = 28;
  side_signout_btn.emplace(kit->style, card.path, "Sign Out", [this] {
    if (side_sign_in)
      pair_with_account();
    else
      sign_out_hub();
  }, out);
  tk.call({"pack", side_signout_btn->path, "-side", "top", "-fill", "x"});
  // A line along the sidebar's right edge, over everything in it.
  tk.call({"frame", ".sidebar.edge", "-background", BORDER, "-borderwidth", 0, "-width", std::max(1, px(1))});
  tk.call({"place", ".sidebar.edge", "-relx", 1.0, "-x", 0, "-rely", 0, "-relheight", 1.0, "-anchor", "ne"});
}

void PelboDesktopApp::_bind_shortcuts() {
  for (std::size_t i = 0; i < page_table.size() && i < 10; ++i) {
    const std::string key = page_table[i].key;
    const std::string cmd = tk.command([this, key](const std::vector<std::string>&) { show_page(key); });
    tk.call({"bind", "all", "<Control-Key-" + std::to_string((i + 1) % 10) + ">", "+" + cmd});
  }
  const std::string assistant = tk.command([this](const std::vector<std::string>&) { _focus_assistant(); });
  tk.call({"bind", "all", "<Control-Key-k>", "+" + assistant});
  tk.call({"bind", "all", "<Control-Key-K>", "+" + assistant});
}

void PelboDesktopApp::_focus_assistant() {
  show_page("assistant");
  if (current == std::string("assistant"))
    if (BasePage* p = page("assistant")) p->focus_input();
}

void PelboDesktopApp::_nav_style() {
  for (auto& [key, button] : nav) {
    const bool on = current == key;
    tk::ButtonLook look = button.look();
    look.fill = on ? tint(CYAN, 0.1, SURFACE) : "";
    look.text = on ? TEXT : MUTED;
    look.hover = on ? tint(CYAN, 0.14, SURFACE) : CARD;
    look.icon = kit->icons.get(key, 17, on ? CYAN : MUTED);
    if (look.fill != button.look().fill || look.text != button.look().text) button.set_look(look);
  }
  _update_activity_badge();
}

void PelboDesktopApp::_update_activity_badge() {
  if (current == std::string("activity")) unseen_activity = 0;
  // A withdrawn sidebar waits for the showing, which places the count of
  // that moment.
  if (!activity_badge || window_hidden) return;
  auto it = nav.find("activity");
  // What the badge shows: a count up to 99, or nothing (0).
  const int shown = unseen_activity > 0 && it != nav.end() ? std::min(unseen_activity, 99) : 0;
  if (shown == activity_badge_shown) return;
  activity_badge_shown = shown;
  if (shown > 0) {
    activity_badge->set_text(std::to_string(shown));
    tk.call({"place", activity_badge->path, "-in", it->second.path, "-relx", 1.0, "-x", -px(10), "-rely", 0.5,
             "-anchor", "e", "-width", px(24), "-height", px(18)});
    tk.call({"raise", activity_badge->path});
  } else {
    tk.call({"place", "forget", activity_badge->path});
  }
}

void PelboDesktopApp::_paint_status(const StatusView& v) {
  if (tray) tray->set_status(v.state, v.tray_latency_ms);
  // The header and the sidebar of a withdrawn window wait for its showing,
  // which paints the status of that moment.
  if (window_hidden) return;
  // Only a text that changed reconfigures its widget.
  auto changed = [this](const std::string& key, const std::string& text) {
    auto it = text_cache.find(key);
    if (it != text_cache.end() && it->second == text) return false;
    text_cache[key] = text;
    return true;
  };
  if (badge && changed("badge", v.badge)) {
    badge->set_text(v.badge);
    badge->set_colors(v.colour, v.badge_background);
  }
  if (side_status && changed("side_status", v.side_status)) {
    side_status->set_text(v.side_status);
    side_status->set_color(v.colour);
  }
  if (side_detail && changed("side_detail", v.side_detail)) side_detail->set_text(v.side_detail);
  if (side_actions && changed("side_actions", v.actions)) side_actions->set_text(v.actions);
  if (side_signout_btn && v.sign_in_again != side_sign_in) {
    side_sign_in = v.sign_in_again;
    tk::ButtonLook look = side_signout_btn->look();
    look.text = side_sign_in ? AMBER : MUTED;
    side_signout_btn->set_look(look);
    side_signout_btn->set_text(side_sign_in ? "Sign in again" : "Sign Out");
  }
}

std::string PelboDesktopApp::_short_hub() const { return short_hub(node ? node->server_url() : config::SERVER_URL()); }

std::string PelboDesktopApp::_web_url(const std::string& path) const {
  if (!node) return pelbo::_web_url(path);
  return web_url_for(node->server_url(), path, node->token());
}

namespace {

// Opens a link in the default browser; the link carries the device key, so
// nothing about it is logged.
void open_in_browser(const std::string& url) {
  for (const auto& route : setup_dialog::default_open_routes()) {
    try {
      if (route.open(url)) return;
    } catch (...) {
      // The next route tries.
    }
  }
}

}  // namespace

void PelboDesktopApp::open_dashboard() {
  local_log("[UI] Opening the web dashboard");
  run_bg([open = options_.open_url, url = _web_url("/dashboard")] { open ? open(url) : open_in_browser(url); });
}

void PelboDesktopApp::open_voice_call() {
  local_log("[UI] Opening Voice Call in the browser");
  run_bg([open = options_.open_url, url = _web_url("/call")] { open ? open(url) : open_in_browser(url); });
}

}  // namespace pelbo
