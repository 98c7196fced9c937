#include "app_window/server/server_system_netsec_view.h"

#include "app_window/app.h"
#include "app_window/fitting.h"
#include "app_window/scroll.h"
#include "app_window/server/server_format.h"
#include "app_window/server/server_system_netsec.h"
#include "app_window/server/server_system_view_state.h"
#include "app_window/widget_kit.h"
#include "base/text.h"
#include "tk/interp.h"
#include "tk/style.h"

namespace pelbo {

using tk::list;

namespace {

constexpr const char* PORTS_EXPLAINER =
    "PUBLIC ports accept connections from the internet unless a firewall or the cloud's security group blocks them; "
    "local ones only answer on the server itself.";

}  // namespace

std::string NetsecSection::build(const std::string& parent) {
  tk::Interp& tk = sys.page.tk;
  WidgetKit& kit = *sys.app.kit;
  ServerPage& page = sys.page;
  auto [area, inner] = page.scroll_tab(parent);
  area_ = std::move(area);
  frame = area_->path;
  auto body_of = [&](const tk::Card& card) {
    const std::string body = kit.style.child(card.path, "body");
    tk.call({"frame", body, "-background", CARD, "-borderwidth", 0});
    tk.call({"pack", body, "-side", "top", "-fill", "x", "-padx", kit.px(16), "-pady", list({0, kit.px(14)})});
    return body;
  };

  tk::Card net = kit.card(inner);
  tk.call({"pack", net.path, "-side", "top", "-fill", "x", "-pady", list({0, kit.px(6)})});
  net_note = page.label(kit.card_header(net, "Network", "wifi"), "", kit.fonts(11), DIM);
  tk.call({"pack", net_note, "-side", "right"});
  const std::string net_body = body_of(net);
  const std::string rates = kit.style.child(net_body, "rates");
  tk.call({"frame", rates, "-background", CARD, "-borderwidth", 0});
  tk.call({"pack", rates, "-side", "top", "-fill", "x"});
  down = page.label(rates, "↓ —", kit.fonts.s(18), CYAN);
  up = page.label(rates, "↑ —", kit.fonts.s(18), SOFT_PURPLE);
  conns = page.label(rates, "", kit.fonts(12), MUTED);
  tk.call({"pack", down, "-side", "left"});
  tk.call({"pack", up, "-side", "left", "-padx", list({kit.px(22), 0})});
  tk.call({"pack", conns, "-side", "left", "-padx", list({kit.px(22), 0})});
  ifaces = kit.style.child(net_body, "ifaces");
  tk.call({"frame", ifaces, "-background", CARD, "-borderwidth", 0});
  tk.call({"pack", ifaces, "-side", "top", "-fill", "x", "-pady", list({kit.px(10), 0})});
  tk.call({"grid", "columnconfigure", ifaces, 2, "-weight", 1});

  tk::Card listen = kit.card(inner);
  tk.call({"pack", listen.path, "-side", "top", "-fill", "x", "-pady", list({0, kit.px(6)})});
  ports_note = page.label(kit.card_header(listen, "Listening ports", "link"), "", kit.fonts.s(11), DIM);
  tk.call({"pack", ports_note, "-side", "right"});
  const std::string listen_body = body_of(listen);
  ports = kit.style.child(listen_body, "ports");
  tk.call({"frame", ports, "-background", CARD, "-borderwidth", 0});
  tk.call({"pack", ports, "-side", "top", "-fill", "x"});
  tk.call({"grid", "columnconfigure", ports, 3, "-weight", 1});
  const std::string explainer = page.label(listen_body, PORTS_EXPLAINER, kit.fonts(11), DIM);
  wrap_to_width(tk, explainer, kit.px(660));
  tk.call({"pack", explainer, "-side", "top", "-fill", "x", "-pady", list({kit.px(10), 0})});

  tk::Card sec = kit.card(inner);
  tk.call({"pack", sec.path, "-side", "top", "-fill", "x"});
  kit.card_header(sec, "Security", "lock", "SSH logins");
  sec_box = body_of(sec);

  render_network();
  render_security();
  return frame;
}

void NetsecSection::render(const std::string& key) {
  if (key == "network") render_network();
  if (key == "security") render_security();
}

void NetsecSection::render_network() {
  if (frame.empty()) return;
  tk::Interp& tk = sys.page.tk;
  WidgetKit& kit = *sys.app.kit;
  ServerPage& page = sys.page;
  const SystemViewState& v = sys.model.views["network"];
  const Json& data = view_data(v);
  const Json& rate = member(data, "rate");
  page.put(down, {{"-text", "↓ " + fmt_kbit(member(rate, "down_kbps"))}});
  page.put(up, {{"-text", "↑ " + fmt_kbit(member(rate, "up_kbps"))}});
  page.put(conns, {{"-text", connections_text(member(data, "established"))}});
  page.put(net_note, {{"-text", network_note(v.data.has_value())}});

  const std::string sig = network_signature(data, v.busy, v.error);
  auto& last = sys.model.sys_sigs["network"];
  if (last == sig) return;
  last = sig;
  page.clear(ifaces);
  page.clear(ports);
  ++page.widget_calls;
  auto note = [&](const std::string& box, const ColoredText& t) {
    const std::string l = page.label(box, t.text, kit.fonts(12), t.color);
    tk.call({l, "configure", "-wraplength", kit.px(640)});
    tk.call({"grid", l, "-row", 0, "-column", 0, "-columnspan", 5, "-sticky", "w"});
  };
  if (!v.data) {
    const ColoredText waiting = waiting_text(v.busy, v.error);
    note(ifaces, waiting);
    note(ports, waiting);
    page.put(ports_note, {{"-text", ""}});
    return;
  }

  const auto rows = interface_rows(data);
  if (rows.empty()) note(ifaces, {"No network interfaces reported.", MUTED});
  for (size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i);
    const std::string name = page.label(ifaces, rows[i].name, kit.fonts.s(12), TEXT);
    const tk::Label chip = page.chip(ifaces, rows[i].state, rows[i].state_color);
    const std::string addresses = page.label(ifaces, rows[i].addresses, kit.fonts.m(11), SOFT);
    tk.call({addresses, "configure", "-wraplength", kit.px(520)});
    tk.call({"grid", name, "-row", r, "-column", 0, "-sticky", "w", "-pady", kit.px(3)});
    tk.call({"grid", chip.path, "-row", r, "-column", 1, "-sticky", "w", "-padx", list({kit.px(12), 0}), "-pady",
             kit.px(3)});
    tk.call({"grid", addresses, "-row", r, "-column", 2, "-sticky", "w", "-padx", list({kit.px(12), 0}), "-pady",
             kit.px(3)});
  }

  const auto list_rows = port_rows(data);
  if (list_rows.empty()) {
    note(ports, {"No listening ports reported.", MUTED});
  } else {
    sys.page.table_head(ports, {"PORT", "PROTOCOL", "ADDRESS", "PROCESS", ""}, 1);
  }
  for (size_t i = 0; i < list_rows.size(); ++i) {
    const PortRow& p = list_rows[i];
    const int r = static_cast<int>(i) + 1;
    std::vector<std::string> cells = {page.label(ports, p.port, kit.fonts.s(12), p.is_public ? AMBER : TEXT),
                                      page.label(ports, p.proto, kit.fonts(12), SOFT),
                                      page.label(ports, p.address, kit.fonts.m(11), SOFT),
                                      page.label(ports, p.process, kit.fonts(12), p.is_public ? AMBER : SOFT)};
    cells.push_back(p.is_public ? page.chip(ports, "PUBLIC", AMBER).path : page.label(ports, "local", kit.fonts(11), DIM));
    for (size_t c = 0; c < cells.size(); ++c) {
      tk.call({"grid", cells[c], "-row", r, "-column", static_cast<int>(c), "-sticky", c == 4 ? "e" : "w", "-padx",
               list({c ? kit.px(12) : 0, 0}), "-pady", kit.px(2)});
    }
  }
  const ColoredText pn = pelbo::ports_note(list_rows);
  page.put(ports_note, {{"-text", pn.text}, {"-foreground", pn.color}});
}

void NetsecSection::render_security() {
  if (frame.empty()) return;
  tk::Interp& tk = sys.page.tk;
  WidgetKit& kit = *sys.app.kit;
  ServerPage& page = sys.page;
  const SystemViewState& v = sys.model.views["security"];
  const std::string sig = view_signature(v);
  auto& last = sys.model.sys_sigs["security"];
  if (last == sig) return;
  last = sig;
  page.clear(sec_box);
  ++page.widget_calls;
  if (!v.data) {
    const ColoredText t = waiting_text(v.busy, v.error, "Reading the SSH logs… (up to a minute)");
    const std::string l = page.label(sec_box, t.text, kit.fonts(12), t.color);
    tk.call({l, "configure", "-wraplength", kit.px(640)});
    tk.call({"pack", l, "-side", "top", "-anchor", "w"});
    return;
  }
  const std::string tiles = kit.style.child(sec_box, "tiles");
  tk.call({"frame", tiles, "-background", CARD, "-borderwidth", 0});
  tk.call({"pack", tiles, "-side", "top", "-fill", "x"});
  const auto all = security_tiles(*v.data);
  for (size_t i = 0; i < all.size(); ++i) {
    const int c = static_cast<int>(i);
    const tk::Card tile(kit.style, tiles, {SURFACE, CARD, 10, BORDER, 1, 10});
    const std::string title = page.label(tile.path, to_upper_ascii(all[i].title), kit.fonts.s(10), DIM, SURFACE);
    const std::string value = page.label(tile.path, all[i].value, kit.fonts.s(15), all[i].color, SURFACE);
    tk.call({"pack", title, "-side", "top", "-anchor", "w"});
    tk.call({"pack", value, "-side", "top", "-anchor", "w", "-pady", list({kit.px(2), 0})});
    tk.call({"grid", tile.path, "-row", 0, "-column", c, "-sticky", "nsew", "-padx",
             list({c ? kit.px(4) : 0, c + 1 < static_cast<int>(all.size()) ? kit.px(4) : 0})});
    tk.call({"grid", "columnconfigure", tiles, c, "-weight", 1, "-uniform", "tile"});
  }
  for (const SecurityList& l : security_lists(*v.data)) {
    const std::string title = page.label(sec_box, l.title, kit.fonts.s(10), DIM);
    tk.call({"pack", title, "-side", "top", "-anchor", "w", "-pady", list({kit.px(12), kit.px(2)})});
    if (l.lines.empty()) {
      tk.call({"pack", page.label(sec_box, l.empty, kit.fonts(12), MUTED), "-side", "top", "-anchor", "w"});
    }
    for (const auto& line : l.lines) {
      tk.call({"pack", page.label(sec_box, line, kit.fonts.m(11), SOFT), "-side", "top", "-anchor", "w"});
    }
  }
}

}  // namespace pelbo
