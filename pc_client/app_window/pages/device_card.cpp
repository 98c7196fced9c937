#include "app_window/pages/device_card.h"

#include "app_window/app.h"
#include "app_window/dialogs.h"
#include "app_window/fitting.h"
#include "app_window/pages/devices_page.h"
#include "app_window/widget_kit.h"
#include "app_window/window_actions.h"
#include "base/exception_text.h"
#include "base/text.h"
#include "tk/style.h"

namespace pelbo {
namespace {

constexpr double PAD = 16;  // the card's inner margin

// The record of a failed blocking call, as the engine's own calls answer.
Json failure(std::exception_ptr error) { return {{"success", false}, {"error", exception_text(error)}}; }

}  // namespace

DeviceCard::DeviceCard(const std::string& parent, DevicesPage& page_, DeviceCardModel& model_)
    : page(page_),
      app(*page_.app),
      model(model_),
      card(app.kit->style, parent, {CARD, BG, 16, BORDER, 1, PAD}) {
  tk::Interp& tk = app.tk;
  tk.call({"grid", "columnconfigure", card.path, 1, "-weight", 1});
  build_top();
  build_bottom();
  update_device(model.dev);
}

DeviceCard::~DeviceCard() {
  try {
    app.tk.call({"destroy", card.path});
  } catch (...) {
    // The window is already gone.
  }
}

std::string DeviceCard::frame(const std::string& parent) {
  std::string f = app.kit->style.child(parent, "row");
  app.tk.call({"frame", f, "-background", CARD, "-borderwidth", 0, "-highlightthickness", 0});
  return f;
}

void DeviceCard::build_top() {
  tk::Interp& tk = app.tk;
  WidgetKit& kit = *app.kit;
  const CardKind& kind = model.kind();

  const std::string fill = tint(kind.accent, 0.15);
  tk::Card b(kit.style, card.path, {fill, CARD, 12, "", 0, 0});
  badge = b.path;
  tk.call({badge, "configure", "-width", kit.px(44), "-height", kit.px(44)});
  tk.call({"grid", "propagate", badge, 0});
  if (std::string img = kit.icons.get(kind.icon, 22, kind.accent); !img.empty()) {
    std::string icon = kit.style.child(badge, "icon");
    tk.call({"label", icon, "-image", img, "-background", fill, "-borderwidth", 0});
    tk.call({"place", icon, "-relx", 0.5, "-rely", 0.5, "-anchor", "center"});
  }
  tk.call({"grid", badge, "-row", 0, "-column", 0, "-rowspan", 2, "-sticky", "nw", "-padx", tk::list({0, kit.px(12)})});

  std::string title = frame(card.path);
  tk.call({"grid", title, "-row", 0, "-column", 1, "-sticky", "w"});
  name = tk::Label(kit.style, title, "", {TEXT, CARD, kit.fonts.s(15)}).path;
  tk.call({"pack", name, "-side", "left"});
  if (model.is_self) {
    tk::LabelLook look{CYAN, CARD, kit.fonts(9, "bold"), tint(CYAN, 0.14), "", 6, 7, 1.5};
    tag = tk::Label(kit.style, title, "THIS PC", look).path;
    tk.call({"pack", tag, "-side", "left", "-padx", tk::list({kit.px(8), 0})});
  }

  for (bool online : {true, false}) {
    const OnlineLook o = online_look(online);
    tk::LabelLook look{o.pill_color, CARD, kit.fonts(11, "bold"), o.pill_fill, "", 11, 10, 2.5};
    (online ? pill_online : pill_offline).emplace(kit.style, card.path, o.pill_text, look);
  }

  sub = tk::Label(kit.style, card.path, "", {MUTED, CARD, kit.fonts(12)}).path;
  tk.call({"grid", sub, "-row", 1, "-column", 1, "-columnspan", 2, "-sticky", "nw", "-pady", tk::list({kit.px(2), 0})});

  std::string chips = frame(card.path);
  tk.call({"grid", chips, "-row", 2, "-column", 0, "-columnspan", 3, "-sticky", "ew", "-pady",
           tk::list({kit.px(14), 0})});
  FlowRow flow(tk, chips, kit.px(6), kit.px(6));
  for (const CardChip& chip : kind.chips) {
    tk::LabelLook look{SOFT, CARD, kit.fonts(12), CARD_ALT, "", 8, 10, 4};
    look.image = kit.icons.get(chip.icon, 13, MUTED);
    tk::Label l(kit.style, chips, "—", look);
    flow.add(l.path);
    stats[chip.key] = l.path;
  }
}

void DeviceCard::build_bottom() {
  tk::Interp& tk = app.tk;
  WidgetKit& kit = *app.kit;
  std::string row = frame(card.path);
  tk.call({"grid", row, "-row", 3, "-column", 0, "-columnspan", 3, "-sticky", "ew", "-pady", tk::list({kit.px(12), 0})});
  seen = tk::Label(kit.style, row, "", {DIM, CARD, kit.fonts(11)}).path;

  std::vector<std::string> order;
  for (const CardButton& b : model.buttons()) {
    std::function<void()> command;
    if (b.action == "ring") command = [this] { _ring(); };
    else if (b.action == "quickdrop") command = [this] { _quickdrop(); };
    else if (b.action == "server") command = [this] { app.show_page("server"); };
    else if (b.action == "rename") command = [this] { _rename_device(); };
    else command = [this] { _remove_device(); };
    ButtonOptions o;
    o.icon = b.icon;
    o.kind = b.kind;
    o.width = b.width;
    o.height = 30;
    actions.emplace(b.action, kit.button(row, b.text, std::move(command), o));
    order.push_back(b.action);
    if (b.online_only) buttons.push_back(b.action);
  }
  // The line at the left and the buttons at the right end; on a card too
  // narrow for both, the buttons go under the line.
  FlowRow flow(tk, row, kit.px(6), kit.px(8));
  flow.add(seen);
  for (const std::string& action : order) flow.add(actions.at(action).path, true);
}

void DeviceCard::_set(const std::string& widget, const std::string& key, const std::string& text,
                      const std::vector<tk::Arg>& options) {
  if (!model.texts.put(key, text)) return;
  std::vector<tk::Arg> argv = {widget, "configure", "-text", text};
  argv.insert(argv.end(), options.begin(), options.end());
  app.tk.call(argv);
}

void DeviceCard::update_device(const Json& dev) {
  bool flipped = false;
  const DeviceCardModel::Texts t = model.update_device(dev, flipped);
  _set(name, "name", t.name);
  _set(sub, "sub", t.sub);
  if (flipped) draw_online(t.online);
  for (const auto& [key, text] : t.chips) _set(stats.at(key), key, text);
  tick();
}

void DeviceCard::draw_online(bool online) {
  tk::Interp& tk = app.tk;
  tk.call({"grid", "remove", (online ? pill_offline : pill_online)->path});
  tk.call({"grid", (online ? pill_online : pill_offline)->path, "-row", 0, "-column", 2, "-sticky", "ne"});
  tk::CardLook look = card.look;
  look.edge = online_look(online).edge;
  card.set_look(app.kit->style, look);
  for (const std::string& action : buttons) actions.at(action).set_enabled(online);
}

void DeviceCard::tick(std::optional<double> now) {
  _set(seen, "seen", model.seen_text(now ? *now : app.clock.wall()));
}

void DeviceCard::_ring() {
  const std::string name = model.phone_name();
  app.device_action(model.device_id, "ring_device", model.ring_payload(), "Ringing " + name + "…", "Ring " + name);
}

void DeviceCard::_quickdrop() {
  const std::string name = model.phone_name();
  app.quickdrop().ask(name, [app = &app, id = model.device_id, name](const Json& payload) {
    app->device_action(id, "quickdrop", payload, "Sent to " + name + ".", "Send to " + name);
  });
}

void DeviceCard::_rename_device() {
  const std::string current = model.rename_name();
  page.prompt().ask("Rename Device", "Enter new name for '" + current + "':", current, "Rename",
                    [page = &page, id = model.device_id](const std::string& typed) {
                      const std::string name = trim(typed);
                      if (name.empty()) return;
                      PelboDesktopApp& app = *page->app;
                      auto node = app.node;
                      auto done = [page, name](const Json& answer) { page->card_done(rename_toast(answer, name)); };
                      app.run_bg<Json>(
                          [node, id, name]() -> Json {
                            if (!node) return {{"success", false}, {"error", ENGINE_DOWN}};
                            return node->update_device_name(id, name);
                          },
                          done, [done](std::exception_ptr e) { done(failure(e)); });
                    });
  app.tk.call({"wm", "title", page.prompt().window, "Rename Device"});
}

void DeviceCard::_remove_device() {
  const std::string name = model.remove_name();
  app.confirm().ask("Remove " + name + "?",
                    "Are you sure you want to remove '" + name +
                        "'? This will unlink it from your account and disconnect it.",
                    "Remove", [alive = std::weak_ptr<bool>(alive_), this] {
                      if (alive.lock()) _do_remove();
                    });
}

void DeviceCard::_do_remove() {
  auto node = app.node;
  auto done = [page = &page, name = model.remove_name()](const Json& answer) {
    page->card_done(remove_toast(answer, name));
  };
  app.run_bg<Json>(
      [node, id = model.device_id]() -> Json {
        if (!node) return {{"success", false}, {"error", ENGINE_DOWN}};
        return node->remove_device(id);
      },
      done, [done](std::exception_ptr e) { done(failure(e)); });
}

}  // namespace pelbo
