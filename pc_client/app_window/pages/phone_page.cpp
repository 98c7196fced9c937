#include "app_window/pages/phone_page.h"

#include <algorithm>
#include <cmath>

#include "app_window/app.h"
#include "app_window/fitting.h"
#include "app_window/widget_kit.h"
#include "base/exception_text.h"
#include "base/paths.h"
#include "base/text.h"
#include "imaging/resample.h"
#include "tk/draw.h"
#include "tk/interp.h"
#include "tools/file_relay.h"

namespace pelbo {
namespace {

constexpr double PAD = 16;  // inside the cards
constexpr double GAP = 6;   // around the cards

}  // namespace

// ---- helpers ----------------------------------------------------------------

std::string PhonePage::frame_in(const std::string& parent, const std::string& bg) {
  std::string f = app->kit->style.child(parent, "f");
  tk.call({"frame", f, "-background", bg, "-borderwidth", 0, "-highlightthickness", 0});
  return f;
}

std::string PhonePage::plain(const std::string& parent, const std::string& font, const std::string& color,
                             const std::string& bg, const std::string& text) {
  std::string l = app->kit->style.child(parent, "l");
  tk.call({"label", l, "-text", text, "-font", font, "-foreground", color, "-background", bg, "-anchor", "w",
           "-justify", "left", "-borderwidth", 0, "-padx", 0, "-pady", 0, "-highlightthickness", 0});
  return l;
}

void PhonePage::_set(const std::string& widget, const std::string& key, const std::string& text,
                     const std::string& color) {
  if (!texts_.put(key, text + "\x1f" + color)) return;
  if (color.empty())
    tk.call({widget, "configure", "-text", text});
  else
    tk.call({widget, "configure", "-text", text, "-foreground", color});
}

// A rounded square in the accent over the card, drawn at 3x and reduced
// with Lanczos, with the glyph centred on it; one image per (icon, accent,
// size).
std::string PhonePage::badge(const std::string& icon, const std::string& accent, double size, double radius,
                             double glyph) {
  const int side = std::max(1, app->px(size));
  const auto key = std::make_tuple(icon, accent, side);
  if (auto it = badges_.find(key); it != badges_.end()) return it->second;
  tk::Drawing big(side, side, 3);
  big.rounded_rect(0, 0, side, side, app->px(radius), tk::parse_color(tint(accent, 0.15, CARD)));
  RgbaImage square = resize_lanczos3(big.big(), side, side);
  tk::Drawing out(side, side, 1);
  out.paste(square, 0, 0);
  const int g = std::max(1, app->px(glyph));
  if (std::optional<RgbaImage> mark = app->kit->icons.glyph_image(icon, g, accent))
    out.paste(*mark, (side - mark->width) / 2.0, (side - mark->height) / 2.0);
  const std::string photo = tk::make_photo(tk, out.big());
  badges_[key] = photo;
  return photo;
}

tk::Button PhonePage::control(const std::string& key, tk::Button b) {
  buttons.erase(key);
  tk::Button& kept = buttons.emplace(key, b).first->second;
  controls_.push_back([this, key](bool on) { buttons.at(key).set_enabled(on); });
  return kept;
}

// Notes the style and icon a button has now under `name`.
void PhonePage::look(const std::string& key, const std::string& name) {
  const std::string& path = buttons.at(key).path;
  looks_[key + "/" + name] = {tk.call({path, "cget", "-style"}), tk.call({path, "cget", "-image"})};
}

// ---- build ------------------------------------------------------------------

void PhonePage::build() {
  model = std::make_unique<PhoneModel>(PageEnv{app->clock, app->timer()}, host());
  WidgetKit& kit = *app->kit;
  tk.call({"grid", "columnconfigure", frame, 0, "-weight", 1});
  tk.call({"grid", "rowconfigure", frame, 0, "-weight", 1});
  scroll = std::make_unique<ScrollArea>(kit.style, frame, BG, false);
  tk.call({"grid", scroll->path, "-row", 0, "-column", 0, "-sticky", "nsew"});
  const std::string body = frame_in(scroll->body, BG);
  tk.call({"pack", body, "-fill", "both", "-expand", 1, "-padx", kit.px(12)});
  for (int c : {0, 1}) tk.call({"grid", "columnconfigure", body, c, "-weight", 1, "-uniform", "page"});

  PageHeader head = kit.page_header(
      body, "Phone", "Your Android phone from this PC \xE2\x80\x94 live status, notifications and quick actions");
  tk.call({"grid", head.frame, "-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "ew", "-padx", kit.px(GAP),
           "-pady", tk::list({kit.px(20), kit.px(10)})});
  seen = tk::Label(kit.style, head.right, "", {DIM, BG, kit.fonts(11)}).path;
  tk.call({"pack", seen, "-side", "right"});

  build_hero(body);
  build_tiles(body);
  actions = frame_in(body, BG);
  tk.call({"grid", "columnconfigure", actions, 0, "-weight", 1});
  build_banner();
  build_find(action_card(1, "Find & control", "phone"));
  build_send(action_card(2, "Send to phone", "send"));
  build_call(action_card(3, "Call & message", "call"));
  build_apps(action_card(4, "Apps, maps & alarms", "apps"));
  build_notifications(body);

  tk.call({"bind", scroll->path, "<Configure>",
           tk.command([this](const std::vector<std::string>&) { _layout(); }, scroll->path)});
  _layout();
  sync();
  const bool background = !visible;
  if (background)
    tk.call({"after", "idle", tk.command([this, alive = std::weak_ptr<bool>(alive_)](const std::vector<std::string>&) {
               if (alive.lock()) _premap();
             })});
}

void PhonePage::build_hero(const std::string& body) {
  WidgetKit& kit = *app->kit;
  hero.emplace(kit.style, body, tk::CardLook{CARD, BG, 16, BORDER, 1, PAD});
  tk.call({"grid", hero->path, "-row", 1, "-column", 0, "-columnspan", 2, "-sticky", "ew", "-padx", kit.px(GAP),
           "-pady", kit.px(GAP)});
  tk.call({"grid", "columnconfigure", hero->path, 1, "-weight", 1});
  std::string icon = plain(hero->path, kit.fonts(12), TEXT, CARD);
  tk.call({icon, "configure", "-image", badge("phone", SOFT_PURPLE, 52, 14, 26)});
  tk.call({"grid", icon, "-row", 0, "-column", 0, "-rowspan", 3, "-sticky", "nw", "-padx", tk::list({0, kit.px(14)})});
  name = plain(hero->path, kit.fonts.s(18), TEXT, CARD, "Looking for your phone\xE2\x80\xA6");
  tk.call({"grid", name, "-row", 0, "-column", 1, "-sticky", "w"});
  for (const auto& [text, color] : std::vector<std::pair<std::string, std::string>>{
           {"\xE2\x97\x8F  Not connected", DIM}, {"\xE2\x97\x8F  Hub offline", AMBER},
           {"\xE2\x97\x8F  Online", GREEN}, {"\xE2\x97\x8F  Offline", RED}}) {
    tk::LabelLook look{color, CARD, kit.fonts(11, "bold"), tint(color, 0.16), "", 11, 10, 2.5};
    pills.emplace(text, tk::Label(kit.style, hero->path, text, look));
  }
  model_line = plain(hero->path, kit.fonts(12), MUTED, CARD);
  tk.call({"grid", model_line, "-row", 1, "-column", 1, "-columnspan", 2, "-sticky", "w"});
  presence = plain(hero->path, kit.fonts.s(12), MUTED, CARD);
  tk.call({"grid", presence, "-row", 2, "-column", 1, "-columnspan", 2, "-sticky", "w", "-pady",
           tk::list({kit.px(2), 0})});
}

void PhonePage::build_tiles(const std::string& body) {
  WidgetKit& kit = *app->kit;
  tiles_frame = frame_in(body, BG);
  tk.call({"grid", tiles_frame, "-row", 2, "-column", 0, "-columnspan", 2, "-sticky", "ew"});
  for (const PhoneTile& t : TILES()) {
    Tile& tile = tiles[t.key];
    tile.card.emplace(kit.style, tiles_frame, tk::CardLook{CARD, BG, 16, BORDER, 1, 12});
    const std::string& c = tile.card->path;
    tk.call({"grid", "columnconfigure", c, 1, "-weight", 1});
    tile.badge = plain(c, kit.fonts(12), TEXT, CARD);
    tk.call({tile.badge, "configure", "-image", badge(t.icon, t.accent, 36, 10, 17)});
    tk.call({"grid", tile.badge, "-row", 0, "-column", 0, "-rowspan", 3, "-sticky", "w", "-padx",
             tk::list({0, kit.px(10)})});
    std::string title = plain(c, kit.fonts.s(10), DIM, CARD, to_upper_ascii(t.title));
    tk.call({"grid", title, "-row", 0, "-column", 1, "-sticky", "w"});
    tile.value = plain(c, kit.fonts.s(15), TEXT, CARD, "\xE2\x80\x94");
    // A value wider than a narrow tile goes on over a second line.
    tk.call({"grid", tile.value, "-row", 1, "-column", 1, "-sticky", "ew"});
    wrap_to_width(tk, tile.value);
    tile.sub = plain(c, kit.fonts(11), MUTED, CARD);
    tk.call({tile.sub, "configure", "-height", 1});
    tk.call({"grid", tile.sub, "-row", 2, "-column", 1, "-sticky", "w"});
  }
}

void PhonePage::build_banner() {
  WidgetKit& kit = *app->kit;
  const std::string fill = tint(AMBER, 0.10, BG);
  banner.emplace(kit.style, actions, tk::CardLook{fill, BG, 12, tint(AMBER, 0.40, BG), 1, 12});
  tk.call({"grid", "columnconfigure", banner->path, 1, "-weight", 1});
  std::string mark = plain(banner->path, kit.fonts(12), AMBER, fill);
  if (std::string img = kit.icons.get("error", 16, AMBER); !img.empty()) tk.call({mark, "configure", "-image", img});
  tk.call({"grid", mark, "-row", 0, "-column", 0, "-sticky", "nw", "-padx", tk::list({0, kit.px(10)})});
  banner_text = plain(banner->path, kit.fonts.s(12), SOFT, fill);
  tk.call({"grid", banner_text, "-row", 0, "-column", 1, "-sticky", "w"});
}

std::string PhonePage::action_card(int row, const std::string& title, const std::string& icon) {
  WidgetKit& kit = *app->kit;
  tk::Card card = kit.card(actions);
  tk.call({"grid", card.path, "-row", row, "-column", 0, "-sticky", "ew", "-padx", kit.px(GAP), "-pady",
           kit.px(GAP)});
  kit.card_header(card, title, icon);
  const std::string inner = frame_in(card.path, CARD);
  tk.call({"pack", inner, "-side", "top", "-fill", "x", "-padx", kit.px(PAD), "-pady", tk::list({0, kit.px(14)})});
  tk.call({"grid", "columnconfigure", inner, 1, "-weight", 1});
  return inner;
}

void PhonePage::field_row(const std::string& inner, int row, const std::string& label, const std::string& key,
                          const std::string& placeholder, const std::string& button, const std::string& icon,
                          std::function<void()> run) {
  WidgetKit& kit = *app->kit;
  const int pady = kit.px(4);
  int column = 0, span = button.empty() ? 3 : 2;
  if (!label.empty()) {
    std::string l = plain(inner, kit.fonts(12), MUTED, CARD, label);
    tk.call({l, "configure", "-width", 0});
    tk.call({"grid", l, "-row", row, "-column", 0, "-sticky", "w", "-pady", pady, "-padx", tk::list({0, kit.px(8)})});
    tk.call({"grid", "columnconfigure", inner, 0, "-minsize", kit.px(64)});
    column = 1, span = button.empty() ? 2 : 1;
  }
  tk::Entry entry(kit.style, inner, WidgetKit::field_look(kit.fonts(12), 0, 30), placeholder);
  fields.emplace(key, entry);
  controls_.push_back([this, key](bool on) { fields.at(key).set_enabled(on); });
  tk.call({"grid", entry.path, "-row", row, "-column", column, "-columnspan", span, "-sticky", "ew", "-pady", pady});
  if (run)
    tk.call({"bind", entry.path, "<Return>", tk.command([run](const std::vector<std::string>&) { run(); }, entry.path)});
  std::string button_path;
  if (!button.empty()) {
    ButtonOptions o;
    o.icon = icon;
    o.height = 30;
    o.width = 92;
    tk::Button b = control(key, kit.button(inner, button, run, o));
    tk.call({"grid", b.path, "-row", row, "-column", 2, "-sticky", "ew", "-pady", pady, "-padx",
             tk::list({kit.px(8), 0})});
    button_path = b.path;
  }
  if (label.empty()) return;
  auto& rows = field_rows_[inner];
  if (rows.empty())
    tk.call({"bind", inner, "<Configure>",
             "+" + tk.command([this, inner](const std::vector<std::string>&) { fit_field_rows(inner); }, inner)});
  rows.push_back({tk.call({"grid", "slaves", inner, "-row", row, "-column", 0}), key, button_path, row, span});
}

void PhonePage::fit_field_rows(const std::string& inner) {
  WidgetKit& kit = *app->kit;
  const int width = std::stoi(tk.call({"winfo", "width", inner}));
  if (width <= 1) return;
  const auto& rows = field_rows_.at(inner);
  int labels = kit.px(64);
  for (const FieldRow& r : rows) labels = std::max(labels, std::stoi(tk.call({"winfo", "reqwidth", r.label})));
  bool stack = false;
  for (const FieldRow& r : rows) {
    int room = width - labels - kit.px(8);
    if (!r.button.empty()) room -= kit.px(8) + std::stoi(tk.call({"winfo", "reqwidth", r.button}));
    stack = stack || fields.at(r.key).placeholder_width() > room;
  }
  auto [it, fresh] = stacked_.try_emplace(inner, false);
  if (!fresh && it->second == stack) return;
  if (fresh && !stack) return;
  it->second = stack;
  // Over its field, the label shares the field's cell: at its top, the
  // field below it.
  const int pady = kit.px(4);
  tk.call({"grid", "columnconfigure", inner, 0, "-minsize", stack ? 0 : kit.px(64)});
  for (const FieldRow& r : rows) {
    const std::string entry = fields.at(r.key).path;
    if (stack) {
      const int over = std::stoi(tk.call({"winfo", "reqheight", r.label})) + kit.px(2);
      tk.call({"grid", r.label, "-row", r.row, "-column", 0, "-columnspan", r.span + 1, "-sticky", "nw", "-pady",
               tk::list({pady, 0}), "-padx", 0});
      tk.call({"grid", entry, "-row", r.row, "-column", 0, "-columnspan", r.span + 1, "-sticky", "sew", "-pady",
               tk::list({pady + over, pady})});
      if (!r.button.empty())
        tk.call({"grid", r.button, "-sticky", "sew", "-pady", tk::list({pady + over, pady})});
    } else {
      if (!r.button.empty()) tk.call({"grid", r.button, "-sticky", "ew", "-pady", pady});
      tk.call({"grid", r.label, "-row", r.row, "-column", 0, "-columnspan", 1, "-sticky", "w", "-pady", pady, "-padx",
               tk::list({0, kit.px(8)})});
      tk.call({"grid", entry, "-row", r.row, "-column", 1, "-columnspan", r.span, "-sticky", "ew", "-pady", pady});
    }
  }
}

void PhonePage::build_find(const std::string& inner) {
  WidgetKit& kit = *app->kit;
  const std::string grid = frame_in(inner, CARD);
  tk.call({"grid", grid, "-row", 0, "-column", 0, "-columnspan", 3, "-sticky", "ew"});
  for (int c : {0, 1}) tk.call({"grid", "columnconfigure", grid, c, "-weight", 1, "-uniform", "find"});
  struct B {
    const char* key;
    const char* text;
    const char* icon;
    std::function<void()> run;
  };
  const std::vector<B> four = {{"ring", "Ring", "bell", [this] { model->ring(); }},
                               {"stop_ring", "Stop ringing", "stop", [this] { model->stop_ring(); }},
                               {"torch", "Flashlight", "flashlight", [this] { model->torch(); }},
                               {"vibrate", "Vibrate", "vibrate", [this] { model->vibrate(); }}};
  for (std::size_t i = 0; i < four.size(); ++i) {
    ButtonOptions o;
    o.icon = four[i].icon;
    tk::Button b = control(four[i].key, kit.button(grid, four[i].text, four[i].run, o));
    tk.call({"grid", b.path, "-row", static_cast<int>(i / 2), "-column", static_cast<int>(i % 2), "-sticky", "ew", "-padx",
             tk::list({i % 2 ? kit.px(4) : 0, i % 2 ? 0 : kit.px(4)}), "-pady", kit.px(4)});
  }
  // The torch's "on" look: the flashlight button restyled in amber.
  look("torch", "off");
  {
    tk::ButtonLook on;
    on.fill = tint(AMBER, 0.22, CARD);
    on.hover = tint(AMBER, 0.30, CARD);
    on.edge = tint(AMBER, 0.60, CARD);
    on.edge_width = 1;
    on.text = TEXT;
    on.outside = CARD;
    on.font = kit.fonts(12);
    on.icon = kit.icons.get("flashlight", 14, AMBER);
    on.width = 28;
    tk::Button sample(kit.style, grid, "Flashlight", nullptr, on);
    looks_["torch/on"] = {sample.style, tk.call({sample.path, "cget", "-image"})};
    tk.call({"destroy", sample.path});
  }

  const std::string media = frame_in(inner, CARD);
  tk.call({"grid", media, "-row", 1, "-column", 0, "-columnspan", 3, "-sticky", "ew", "-pady", tk::list({kit.px(6), 0})});
  std::string label = plain(media, kit.fonts(12), MUTED, CARD, "Media");
  tk.call({"pack", label, "-side", "left"});
  struct M {
    const char* key;
    const char* text;
    const char* icon;
    double width;
  };
  for (const M& m : {M{"next", "", "next", 40}, M{"play_pause", "Play / Pause", "play", 120}, M{"prev", "", "prev", 40}}) {
    ButtonOptions o;
    o.icon = m.icon;
    o.height = 32;
    o.width = m.width;
    const std::string which = m.key;
    tk::Button b = control(std::string("media_") + m.key, kit.button(media, m.text, [this, which] { model->media(which); }, o));
    tk.call({"pack", b.path, "-side", "right", "-padx", tk::list({kit.px(4), 0})});
  }

  const std::string row = frame_in(inner, CARD);
  tk.call({"grid", row, "-row", 2, "-column", 0, "-columnspan", 3, "-sticky", "ew", "-pady", tk::list({kit.px(8), 0})});
  std::string mark = plain(row, kit.fonts(12), SOFT, CARD);
  if (std::string img = kit.icons.get("volume", 16, SOFT); !img.empty()) tk.call({mark, "configure", "-image", img});
  tk.call({"pack", mark, "-side", "left", "-padx", tk::list({0, kit.px(8)})});
  volume_value = tk::Label(kit.style, row, "\xE2\x80\x94", {SOFT, CARD, kit.fonts(12), "", "", 8, 0, 0, "e"}).path;
  tk.call({volume_value, "configure", "-width", 5});
  tk.call({"pack", volume_value, "-side", "right"});
  const WidgetKit::SliderStyle s = WidgetKit::slider_style(CYAN);
  // Unreachable, the filled part and the knob go grey.
  volume.emplace(kit.style, row, tk::SliderLook{s.track, s.progress, s.knob, s.knob_hover, CARD, 160, BORDER_HI, DIM},
                 0, 100, 0, [this](double v) { model->volume_moved(v); });
  controls_.push_back([this](bool on) { volume->set_enabled(on); });
  tk.call({"pack", volume->path, "-side", "left", "-fill", "x", "-expand", 1, "-padx", tk::list({0, kit.px(8)})});
}

void PhonePage::build_send(const std::string& inner) {
  WidgetKit& kit = *app->kit;
  field_row(inner, 0, "", "send", "Paste a link or type a note", "Send", "send", [this] { model->send_drop(); });
  ButtonOptions o;
  o.icon = "paste";
  tk::Button clip = control("clipboard", kit.button(inner, "Send PC clipboard", [this] { model->send_clipboard(); }, o));
  tk.call({"grid", clip.path, "-row", 1, "-column", 0, "-columnspan", 3, "-sticky", "ew", "-pady", kit.px(4)});
  o.icon = "folder";
  tk::Button file = control("file", kit.button(inner, "Send a file\xE2\x80\xA6", [this] { model->send_file(); }, o));
  tk.call({"grid", file.path, "-row", 2, "-column", 0, "-columnspan", 3, "-sticky", "ew", "-pady", kit.px(4)});
}

void PhonePage::build_call(const std::string& inner) {
  WidgetKit& kit = *app->kit;
  field_row(inner, 0, "Call", "call", "Name or number", "Call", "call", [this] { model->call(); });
  field_row(inner, 1, "To", "to", "Name or number", "", "", [this] { model->to_entered(); });
  field_row(inner, 2, "Message", "message", "Type a message", "", "", [this] { model->message(model->_channel); });
  const std::string pair = frame_in(inner, CARD);
  tk.call({"grid", pair, "-row", 3, "-column", 0, "-columnspan", 3, "-sticky", "ew", "-pady", tk::list({kit.px(4), 0})});
  for (int c : {0, 1}) tk.call({"grid", "columnconfigure", pair, c, "-weight", 1, "-uniform", "msg"});
  struct C {
    const char* key;
    const char* text;
    const char* icon;
  };
  int column = 0;
  for (const C& c : {C{"sms", "SMS", "message"}, C{"whatsapp", "WhatsApp", "chat"}}) {
    const std::string channel = c.key;
    ButtonOptions o;
    o.icon = c.icon;
    o.kind = "primary";
    tk::Button sample = kit.button(pair, c.text, nullptr, o);
    looks_[channel + "/primary"] = {sample.style, tk.call({sample.path, "cget", "-image"})};
    tk.call({"destroy", sample.path});
    o.kind = "secondary";
    tk::Button b = control(c.key, kit.button(pair, c.text, [this, channel] { model->message(channel); }, o));
    look(c.key, "secondary");
    tk.call({"grid", b.path, "-row", 0, "-column", column, "-sticky", "ew", "-padx",
             tk::list({column ? kit.px(4) : 0, column ? 0 : kit.px(4)})});
    ++column;
  }
}

void PhonePage::build_apps(const std::string& inner) {
  field_row(inner, 0, "Open app", "app", "e.g. Spotify", "Open", "apps", [this] { model->open_app(); });
  field_row(inner, 1, "Navigate", "navigate", "Place or address", "Go", "navigate", [this] { model->navigate(); });
  field_row(inner, 2, "Alarm", "alarm", "7:30 am, 19:05 or 7 pm", "Set", "clock", [this] { model->alarm(); });
  field_row(inner, 3, "Timer", "timer", "Minutes, e.g. 5", "Start", "timer", [this] { model->timer(); });
}

void PhonePage::build_notifications(const std::string& body) {
  WidgetKit& kit = *app->kit;
  notif_card.emplace(kit.card(body));
  std::string right = kit.card_header(*notif_card, "Recent notifications", "bell");
  ButtonOptions o;
  o.icon = "refresh";
  o.height = 26;
  o.width = 30;
  tk::Button refresh = control("refresh", kit.button(right, "", [this] { model->refresh_notifications(); }, o));
  tk.call({"pack", refresh.path, "-side", "right"});
  notif_status = plain(right, kit.fonts(11), DIM, CARD);
  tk.call({"pack", notif_status, "-side", "right", "-padx", tk::list({0, kit.px(8)})});
  notif_hint = tk::Label(kit.style, notif_card->path, "",
                         {AMBER, CARD, kit.fonts(12), tint(AMBER, 0.10), "", 10, 10, 6, "w"})
                   .path;
  notes = std::make_unique<NotificationList>(notif_card->path, *app);
  tk.call({"pack", notes->canvas, "-side", "top", "-fill", "x", "-padx", kit.px(6), "-pady", tk::list({0, kit.px(10)})});
}

// ---- the model's hands ---------------------------------------------------------

PhoneHost PhonePage::host() {
  PhoneHost h;
  h.devices = [this] {
    std::shared_ptr<const Json> d = app->node ? app->node->devices() : nullptr;
    return d ? *d : Json::object();
  };
  h.connected = [this] { return app->node && app->node->connected(); };
  h.visible = [this] { return visible; };
  h.toast = [this](const std::string& t, const std::string& m, const std::string& k, double d) {
    app->toast(t, m, {}, k, d);
  };
  h.log = [this](const std::string& line) { app->local_log(line); };
  h.device_action = [this](const std::string& id, const std::string& a, const Json& p, const std::string& s,
                           const std::string& t, std::function<void(const Json&)> done) {
    app->device_action(id, a, p, s, t, std::move(done));
  };
  h.submit = [this](const std::string& id, const std::string& a, const Json& p,
                    std::function<void(const Json&)> done) {
    if (!app->node) return false;
    const UiPoster ui = app->poster();
    auto alive = std::weak_ptr<bool>(alive_);
    try {
      return app->node
          ->submit(app->node->send_action(id, a, p),
                   [ui, alive, done](const Json& result) {
                     ui.post([alive, done, result] {
                       if (alive.lock()) done(result);
                     });
                   })
          .has_value();
    } catch (const std::exception& e) {
      app->local_log(std::string("[-] ") + e.what());
      return false;
    }
  };
  h.field = [this](const std::string& f) { return fields.at(f).get(); };
  h.set_field = [this](const std::string& f, const std::string& t) { fields.at(f).set(t); };
  h.focus = [this](const std::string& f) { tk.call({"focus", fields.at(f).path}); };
  h.clipboard = [this]() -> std::optional<std::string> {
    try {
      return tk.call({"clipboard", "get"});
    } catch (const std::exception&) {
      return std::nullopt;  // no text on the clipboard
    }
  };
  h.pick_file = [this](const std::string& title) -> std::optional<std::string> {
    if (pick_file) return pick_file(title);
    const std::string path = tk.call({"tk_getOpenFile", "-parent", tk.call({"winfo", "toplevel", frame}), "-title", title});
    if (path.empty()) return std::nullopt;
    return path;
  };
  h.upload = [this](const std::string& path, std::function<void(const Json&)> done,
                    std::function<void(const std::string&)> failed) {
    app->run_bg<Json>([path] { return file_relay::send_file(utf8_path(path), "phone"); },
                      [done](Json result) { done(result); },
                      [failed](std::exception_ptr e) { failed(exception_text(e)); });
  };
  h.render = [this] { render(); };
  h.render_notifications = [this] { _render_notifications(); };
  return h;
}

// ---- the page contract ------------------------------------------------------------

void PhonePage::on_show() {
  if (built && model) model->on_show();
}

void PhonePage::on_device(const Json& dev) {
  if (built && model && text(member(dev, "device_type")) == "mobile") sync();
}

void PhonePage::sync() {
  if (built && model) model->sync();
}

void PhonePage::tick() {
  if (!built || !model || !visible) return;
  if (model->_dirty) return sync();
  const double now = app->clock.wall();
  if (model->_phone) {
    _set(seen, "seen", fmt_last_seen(member(*model->_phone, "last_seen"), now));
    render();
  }
  if (notes) notes->tick(now);
  _render_notifications();
}

std::optional<std::string> PhonePage::phone_id() const { return model ? model->_phone_id : std::nullopt; }

void PhonePage::_premap() {
  if (visible || app->closing.load() || !tk.call({"winfo", "manager", frame}).empty()) return;
  tk.call({"grid", frame, "-row", 0, "-column", 0, "-sticky", "nsew", "-in", app->content});
  tk.call({"lower", frame});
  model->_update();
  tk.call({"update", "idletasks"});
  if (!visible) tk.call({"grid", "remove", frame});
}

// ---- drawing ------------------------------------------------------------------

void PhonePage::_layout() {
  const double width = std::stod(tk.call({"winfo", "width", scroll->path})) / std::max(app->scale, 0.5);
  std::optional<PhoneLayout> l = phone_layout(width <= 1 ? 1180 : width);
  if (!l) return;
  WidgetKit& kit = *app->kit;
  if (l->cols != cols) {
    cols = l->cols;
    if (cols == 2) {
      tk.call({"grid", actions, "-row", 3, "-column", 0, "-columnspan", 1, "-sticky", "new"});
      tk.call({"grid", notif_card->path, "-row", 3, "-column", 1, "-columnspan", 1, "-sticky", "nsew", "-padx",
               kit.px(GAP), "-pady", kit.px(GAP)});
    } else {
      tk.call({"grid", actions, "-row", 3, "-column", 0, "-columnspan", 2, "-sticky", "new"});
      tk.call({"grid", notif_card->path, "-row", 4, "-column", 0, "-columnspan", 2, "-sticky", "nsew", "-padx",
               kit.px(GAP), "-pady", kit.px(GAP)});
    }
  }
  if (l->tile_cols != tile_cols) {
    tile_cols = l->tile_cols;
    for (int c = 0; c < 4; ++c)
      tk.call({"grid", "columnconfigure", tiles_frame, c, "-weight", c < tile_cols ? 1 : 0, "-uniform",
               c < tile_cols ? "tile" : ""});
    for (std::size_t i = 0; i < TILES().size(); ++i)
      tk.call({"grid", tiles.at(TILES()[i].key).card->path, "-row", static_cast<int>(i) / tile_cols, "-column",
               static_cast<int>(i) % tile_cols, "-sticky", "nsew", "-padx", kit.px(GAP), "-pady", kit.px(GAP)});
  }
  const std::string wraps = std::to_string(l->presence_wrap) + "/" + std::to_string(l->banner_wrap) + "/" +
                            std::to_string(l->hint_wrap);
  if (texts_.put("wraps", wraps)) {
    tk.call({presence, "configure", "-wraplength", kit.px(l->presence_wrap)});
    tk.call({banner_text, "configure", "-wraplength", kit.px(l->banner_wrap)});
    tk.call({notif_hint, "configure", "-wraplength", kit.px(l->hint_wrap)});
  }
}

void PhonePage::render() {
  PhoneModel& m = *model;
  const bool reach = m.reachable();
  const bool connected = m.connected();
  const double now = app->clock.wall();
  if (ready != reach) {
    ready = reach;
    for (auto& set : controls_) {
      try {
        set(reach);
      } catch (const std::exception&) {
        // A control without a state option keeps its state.
      }
    }
    _show_channel();
  }

  const HeroView h = hero_view(m._phone, connected, now);
  _set(name, "name", h.name);
  _set(model_line, "model", h.model);
  _set(seen, "seen", h.seen);

  const PresenceView p = presence_view(m._phone, connected, now);
  if (texts_.put("pill", p.pill)) {
    for (auto& [text, label] : pills) tk.call({"grid", "remove", label.path});
    tk.call({"grid", pills.at(p.pill).path, "-row", 0, "-column", 2, "-sticky", "e"});
  }
  _set(presence, "presence", p.line, p.line_color);
  const std::string edge = p.pill_color == GREEN ? mix(BORDER, GREEN, 0.25) : BORDER;
  if (texts_.put("hero_edge", edge)) {
    tk::CardLook look = hero->look;
    look.edge = edge;
    hero->set_look(app->kit->style, look);
  }

  const Json& t = m.telemetry();
  const bool online = m._phone && device_online(*m._phone);
  for (const PhoneTile& tile : TILES()) {
    const TileView v = m._phone ? tile_view(tile.key, t, online) : TileView{"\xE2\x80\x94", "", TEXT, tile.icon};
    Tile& w = tiles.at(tile.key);
    _set(w.value, "tile/" + tile.key, v.value, v.color);
    _set(w.sub, "sub/" + tile.key, v.sub);
    if (tile.key == "network" && texts_.put("net_icon", v.icon))
      tk.call({w.badge, "configure", "-image", badge(v.icon, tile.accent, 36, 10, 17)});
  }

  _show_torch();
  const std::string vol = m._vol_level ? std::to_string(*m._vol_level) + "%" : "\xE2\x80\x94";
  if (texts_.put("volume", vol)) tk.call({volume_value, "configure", "-text", vol});
  if (m._vol_level && std::lround(volume->get()) != *m._vol_level) volume->set(*m._vol_level);
  _show_channel();

  if (!h.banner.empty()) {
    _set(banner_text, "banner", h.banner);
    if (!banner_on) {
      tk.call({"grid", banner->path, "-row", 0, "-column", 0, "-sticky", "ew", "-padx", app->px(GAP), "-pady",
               app->px(GAP)});
      banner_on = true;
    }
  } else if (banner_on) {
    tk.call({"grid", "remove", banner->path});
    banner_on = false;
  }
  _render_notifications();
}

void PhonePage::_show_torch() {
  const bool on = model->_torch.value_or(false) && model->reachable();
  const auto& [style, icon] = looks_.at(on ? "torch/on" : "torch/off");
  if (texts_.put("torch", style)) tk.call({buttons.at("torch").path, "configure", "-style", style, "-image", icon});
}

void PhonePage::_show_channel() {
  const bool reach = model->reachable();
  for (const char* key : {"sms", "whatsapp"}) {
    const bool primary = reach && model->_channel == key;
    const auto& [style, icon] = looks_.at(std::string(key) + (primary ? "/primary" : "/secondary"));
    if (texts_.put(std::string("channel/") + key, style))
      tk.call({buttons.at(key).path, "configure", "-style", style, "-image", icon});
  }
}

void PhonePage::_render_notifications() {
  if (!model || !notes) return;
  const NotifView v = model->notif_view();
  if (notif_shown_.first != v.version || notif_shown_.second != v.empty) {
    notif_shown_ = {v.version, v.empty};
    notes->set_rows(*v.rows, v.empty);
  }
  if (texts_.put("hint", v.hint)) {
    tk.call({notif_hint, "configure", "-text", v.hint});
    if (v.hint.empty())
      tk.call({"pack", "forget", notif_hint});
    else
      tk.call({"pack", notif_hint, "-side", "top", "-fill", "x", "-padx", app->px(16), "-pady",
               tk::list({0, app->px(8)}), "-before", notes->canvas});
  }
  _set(notif_status, "notif_status", v.status, v.status_color);
}

}  // namespace pelbo
