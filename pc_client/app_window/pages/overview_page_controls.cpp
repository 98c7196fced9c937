// The Overview page's Controls card: volume with its mute button,
// brightness (once a level is known), media and quick actions.
#include "app_window/app.h"
#include "app_window/pages/overview_page.h"
#include "app_window/widget_kit.h"
#include "base/exception_text.h"
#include "tk/interp.h"

namespace pelbo {

using tk::list;

namespace {

// A level label: right-aligned in a box 46 units wide.
std::string level_box(WidgetKit& kit, const std::string& parent) {
  const std::string box = kit.style.child(parent, "level");
  kit.tk.call({"frame", box, "-background", CARD, "-borderwidth", 0, "-width", kit.px(46), "-height", kit.px(20)});
  kit.tk.call({"pack", "propagate", box, 0});
  return box;
}

}  // namespace

void OverviewPage::build_controls(const std::string& grid) {
  WidgetKit& kit = *app->kit;
  const std::string c = card(grid, 3, 2, 2, "Controls", "gear");
  const std::string g = panel(c, "controls");
  tk.call({"pack", g, "-side", "top", "-fill", "x", "-padx", kit.px(16), "-pady", list({0, kit.px(14)})});
  tk.call({"grid", "columnconfigure", g, 1, "-weight", 1});

  auto slider = [&](const std::string& accent, std::function<void(double)> moved) {
    const auto st = WidgetKit::slider_style(accent);
    return std::make_unique<tk::Slider>(kit.style, g, tk::SliderLook{st.track, st.progress, st.knob, st.knob_hover, CARD, 200},
                                        0, 100, 0, std::move(moved));
  };

  // Volume.
  ButtonOptions mute;
  mute.icon = "volume";
  mute.width = 36;
  mute.height = 34;
  tk::Button mb = kit.button(g, "", [this] { model->controls.toggle_mute(); }, mute);
  mute_button = mb.path;
  if (const std::string img = kit.icons.get("volume", 16, SOFT); !img.empty())
    tk.call({mute_button, "configure", "-image", img});
  tk.call({"grid", mute_button, "-row", 0, "-column", 0, "-sticky", "w", "-pady", list({0, kit.px(6)})});
  volume = slider(CYAN, [this](double v) { model->controls.volume_moved(v); });
  tk.call({"grid", volume->path, "-row", 0, "-column", 1, "-sticky", "ew", "-padx", kit.px(10), "-pady",
           list({0, kit.px(6)})});
  std::string box = level_box(kit, g);
  tk.call({"pack", label("volume", box, "\u2014", kit.fonts.s(12), TEXT), "-side", "right"});
  tk.call({"grid", box, "-row", 0, "-column", 2, "-sticky", "e", "-pady", list({0, kit.px(6)})});

  // Brightness, hidden until a level is known.
  const std::string bicon = label("", g, "", kit.fonts(12), AMBER);
  if (const std::string img = kit.icons.get("brightness", 16, AMBER); !img.empty())
    tk.call({bicon, "configure", "-image", img});
  brightness = slider(AMBER, [this](double v) { model->controls.brightness_moved(v); });
  box = level_box(kit, g);
  tk.call({"pack", label("brightness", box, "\u2014", kit.fonts.s(12), TEXT), "-side", "right"});
  brightness_row_ = {bicon, brightness->path, box};
  for (int i = 0; i < 3; ++i) {
    tk.call({"grid", brightness_row_[i], "-row", 1, "-column", i, "-sticky", i == 1 ? "ew" : i == 0 ? "" : "e",
             "-padx", i == 1 ? kit.px(10) : 0, "-pady", list({0, kit.px(6)})});
    tk.call({"grid", "remove", brightness_row_[i]});
  }

  // Media.
  tk.call({"grid", label("", g, "Media", kit.fonts(12), MUTED), "-row", 2, "-column", 0, "-columnspan", 2, "-sticky",
           "w", "-pady", kit.px(6)});
  const std::string media = panel(g, "media");
  tk.call({"grid", media, "-row", 2, "-column", 1, "-columnspan", 2, "-sticky", "e", "-pady", kit.px(6)});
  for (const ControlAction& a : media_actions()) {
    ButtonOptions o;
    o.icon = a.icon;
    o.height = 32;
    const bool play = a.icon == "play";
    o.width = play ? 120 : 40;
    tk::Button b = kit.button(media, play ? "Play / Pause" : "", [this, a] { app->run_action(a.action, a.payload, a.label); }, o);
    tk.call({"pack", b.path, "-side", "left", "-padx", list({kit.px(6), 0})});
    action_buttons[a.label] = b.path;
  }

  // Quick actions, two by two.
  const std::string quick = panel(g, "quick");
  tk.call({"grid", quick, "-row", 3, "-column", 0, "-columnspan", 3, "-sticky", "ew", "-pady", list({kit.px(6), 0})});
  tk.call({"grid", "columnconfigure", quick, list({0, 1}), "-weight", 1, "-uniform", "quick"});
  int i = 0;
  for (const ControlAction& a : quick_actions()) {
    ButtonOptions o;
    o.icon = a.icon;
    tk::Button b = kit.button(quick, a.label, [this, a] { app->run_action(a.action, a.payload, a.label); }, o);
    action_buttons[a.label] = b.path;
    tk.call({"grid", b.path, "-row", i / 2, "-column", i % 2, "-sticky", "ew", "-padx",
             list({i % 2 ? kit.px(5) : 0, i % 2 ? 0 : kit.px(5)}), "-pady", list({0, i / 2 ? 0 : kit.px(10)})});
    ++i;
  }
}

ControlsModel::Sink OverviewPage::controls_sink() {
  ControlsModel::Sink s;
  s.slider = [this](const std::string& name) {
    tk::Slider* sl = name == "volume" ? volume.get() : brightness.get();
    return sl ? sl->get() : 0.0;
  };
  s.move = [this](const std::string& name, int level) {
    if (tk::Slider* sl = name == "volume" ? volume.get() : brightness.get()) sl->set(level);
  };
  s.mute_icon = [this](bool muted) {
    const std::string img = muted ? app->kit->icons.get("mute", 16, SOFT_RED) : app->kit->icons.get("volume", 16, SOFT);
    if (!img.empty() && !mute_button.empty()) tk.call({mute_button, "configure", "-image", img});
  };
  s.show_brightness = [this] {
    for (const auto& w : brightness_row_) tk.call({"grid", w});
  };
  s.run = [this](const std::string& action, const Json& payload, std::function<void(const Json&)> done) {
    app->run_bg<Json>([exec = app->silent_executor, action, payload] { return exec->execute_action(action, payload); },
                      [done](Json r) { done(r); },
                      [done](std::exception_ptr e) { done(Json{{"success", false}, {"error", exception_text(e)}}); });
  };
  s.error_toast = [this](const std::string& title, const std::string& message) {
    app->toast(title, message, {}, "error");
  };
  return s;
}

}  // namespace pelbo
