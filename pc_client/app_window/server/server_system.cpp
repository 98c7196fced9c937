#include "app_window/server/server_system.h"

#include <algorithm>

#include "app_window/app.h"
#include "app_window/fitting.h"
#include "app_window/widget_kit.h"
#include "tk/interp.h"
#include "tk/segmented.h"

namespace pelbo {

using tk::list;

std::string EmptySection::build(const std::string& parent) {
  const std::string f = sys.app.kit->style.child(parent, "section");
  sys.page.tk.call({"frame", f, "-background", BG, "-borderwidth", 0});
  return f;
}

SystemTab::SystemTab(ServerPage& p) : page(p), app(*p.app), model(p.model, *this) {}

SystemTab::~SystemTab() {
  if (page.model.reload_services) page.model.reload_services = nullptr;
}

std::string SystemTab::build(const std::string& parent) {
  tk::Interp& tk = page.tk;
  WidgetKit& kit = *app.kit;
  frame = kit.style.child(parent, "system");
  tk.call({"frame", frame, "-background", BG, "-borderwidth", 0});
  tk.call({"grid", "columnconfigure", frame, 0, "-weight", 1});
  tk.call({"grid", "rowconfigure", frame, 2, "-weight", 1});

  bar = kit.style.child(frame, "bar");
  tk.call({"frame", bar, "-background", BG, "-borderwidth", 0});
  tk.call({"grid", bar, "-row", 0, "-column", 0, "-sticky", "ew", "-padx", kit.px(18), "-pady", list({0, kit.px(8)})});
  std::vector<std::string> names(SECTIONS.begin(), SECTIONS.end());
  section_bar = page.segmented(bar, names, [this](const std::string& name) { show_section(name); });
  section_bar->set(model.section);
  tk.call({"pack", section_bar->path, "-side", "left"});
  refresh_btn.emplace(kit.button(bar, "Refresh", [this] { model.section_refresh(); },
                                 {.icon = "refresh", .height = 28, .font_size = 11}));
  tk.call({"pack", refresh_btn->path, "-side", "right"});
  status_label = page.label(bar, "", kit.fonts(11), DIM, BG);
  tk.call({"pack", status_label, "-side", "right", "-padx", list({0, kit.px(10)})});

  hint = page.label(frame, "", kit.fonts.s(12), AMBER, BG);
  wrap_to_width(page.tk, hint, kit.px(640));

  // The services view is read again after a service control, once it was read.
  page.model.reload_services = [this] {
    if (model.views["services"].data) model.sys_load("services");
  };
  model.built = true;
  show_section(model.section, false);
  return frame;
}

void SystemTab::ready(bool now_ready, const std::string& text) {
  if (frame.empty()) return;
  tk::Interp& tk = page.tk;
  page.put(hint, {{"-text", text}});
  if (!now_ready && !hint_on_) {
    tk.call({"grid", hint, "-row", 1, "-column", 0, "-sticky", "ew", "-padx", app.kit->px(18), "-pady",
             list({0, app.kit->px(8)})});
    hint_on_ = true;
  } else if (now_ready && hint_on_) {
    tk.call({"grid", "remove", hint});
    hint_on_ = false;
  }
  render_controls();
}

void SystemTab::show_section(const std::string& name, bool shown) {
  if (frame.empty() || std::find(SECTIONS.begin(), SECTIONS.end(), name) == SECTIONS.end()) return;
  if (section_bar->get() != name) section_bar->set(name);
  tk::Interp& tk = page.tk;
  if (!sections.count(name)) {
    auto maker = system_section_makers().find(name);
    std::unique_ptr<SystemSection> section =
        maker != system_section_makers().end() ? maker->second(*this) : std::make_unique<EmptySection>(*this);
    section_frames[name] = section->build(frame);
    sections[name] = std::move(section);
  }
  for (const auto& [other, path] : section_frames) {
    if (other != name) tk.call({"grid", "remove", path});
  }
  tk.call({"grid", section_frames[name], "-row", 2, "-column", 0, "-sticky", "nsew"});
  model.section = name;
  render_section(name);
  render_controls();
  render_status();
  if (shown) model.section_shown();
}

SystemTab::Card SystemTab::section_card(const std::string& inner, int row, const std::string& title,
                                        const std::string& icon, const std::string& note) {
  tk::Interp& tk = page.tk;
  WidgetKit& kit = *app.kit;
  const tk::Card card = kit.card(inner);
  Card out{card.path, kit.card_header(card, title, icon, note), kit.style.child(card.path, "body")};
  if (row >= 0) tk.call({"grid", card.path, "-row", row, "-column", 0, "-sticky", "ew", "-pady", kit.px(3)});
  tk.call({"frame", out.body, "-background", CARD, "-borderwidth", 0});
  tk.call({"pack", out.body, "-side", "top", "-fill", "x", "-padx", kit.px(16), "-pady", list({0, kit.px(14)})});
  tk.call({"grid", "columnconfigure", out.body, 0, "-weight", 1});
  return out;
}

void SystemTab::render_sys(const std::string& key) {
  // In bar order, so the services list is drawn before the Logs unit list.
  for (auto name : SECTIONS) {
    if (auto it = sections.find(std::string(name)); it != sections.end()) it->second->render(key);
  }
}

void SystemTab::render_section(const std::string& name) {
  auto it = sections.find(name);
  if (it == sections.end()) return;
  for (const auto& key : section_keys(name)) it->second->render(key);
}

void SystemTab::render_status(std::optional<double> now) {
  if (frame.empty()) return;
  const double at = now ? *now : page.model.host.clock().wall();
  const SysStatus s = model.sys_status(at);
  page.put(status_label, {{"-text", s.text}, {"-foreground", s.color}});
  page.put_button(*refresh_btn, "Refresh", model.refresh_enabled());
  for (auto& [name, section] : sections) section->times(at);
}

void SystemTab::render_controls() {
  if (frame.empty()) return;
  for (auto& [name, section] : sections) section->controls();
  page.put_button(*refresh_btn, "Refresh", model.refresh_enabled());
}

}  // namespace pelbo
