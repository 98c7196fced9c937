// The Updates section's widgets: four cards drawn from UpdatesModel.
#include "app_window/app.h"
#include "app_window/scroll.h"
#include "app_window/server/server_system_updates.h"
#include "app_window/widget_kit.h"
#include "tk/interp.h"

namespace pelbo {

using tk::list;

UpdatesSection::UpdatesSection(SystemTab& s) : SystemSection(s), model(s.model) {}

UpdatesSection::~UpdatesSection() = default;

void UpdatesSection::place(const std::string& widget, bool on, std::vector<tk::Arg> grid) {
  bool& placed = placed_[widget];
  if (placed == on) return;
  placed = on;
  std::vector<tk::Arg> argv{"grid"};
  if (!on) argv.emplace_back("remove");
  argv.emplace_back(widget);
  if (on) {
    for (auto& a : grid) argv.push_back(std::move(a));
  }
  sys.page.tk.call(argv);
}

std::string UpdatesSection::build(const std::string& parent) {
  ServerPage& page = sys.page;
  tk::Interp& tk = page.tk;
  WidgetKit& kit = *sys.app.kit;
  auto [area, inner] = page.scroll_tab(parent);
  scroll_ = std::move(area);
  frame = scroll_->path;
  tk.call({"grid", "columnconfigure", inner, 0, "-weight", 1});
  // Operating system updates.
  const std::string os = sys.section_card(inner, 0, "Operating system updates", "download").body;
  summary = page.label(os, "", kit.fonts.s(13), TEXT);
  tk.call({summary, "configure", "-wraplength", kit.px(680)});
  tk.call({"grid", summary, "-row", 0, "-column", 0, "-sticky", "w"});
  chip_row = kit.style.child(os, "chips");
  tk.call({"frame", chip_row, "-background", CARD, "-borderwidth", 0});
  for (int i = 0; i < 3; ++i) {
    chips.push_back(page.chip(chip_row, "—", DIM));
    tk.call({"pack", chips.back().path, "-side", "left", "-padx", list({0, kit.px(6)})});
  }
  kernel = page.label(chip_row, "", kit.fonts(11), DIM);
  tk.call({"pack", kernel, "-side", "left", "-padx", list({kit.px(6), 0})});
  release = page.label(os, "", kit.fonts(12), AMBER);
  tk.call({release, "configure", "-wraplength", kit.px(680)});
  buttons = kit.style.child(os, "buttons");
  tk.call({"frame", buttons, "-background", CARD, "-borderwidth", 0});
  tk.call({"grid", buttons, "-row", 3, "-column", 0, "-sticky", "w", "-pady", list({kit.px(12), 0})});
  auto add_button = [&](const std::string& parent_frame, const std::string& text, std::function<void()> command,
                        const std::string& icon, const std::string& kind) {
    tk::Button b = kit.button(parent_frame, text, std::move(command),
                              {.icon = icon, .kind = kind, .height = 30, .font_size = 11});
    tk.call({"pack", b.path, "-side", "left", "-padx", list({0, kit.px(8)})});
    return b;
  };
  check_btn.emplace(add_button(buttons, "Check now", [this] { sys.model.sys_load("updates"); }, "refresh", "secondary"));
  security_btn.emplace(add_button(buttons, "Install security updates", [this] { model.apply_updates(true); }, "lock",
                                  "outline"));
  all_btn.emplace(add_button(buttons, "Install all updates", [this] { model.apply_updates(false); }, "download",
                             "primary"));
  install_note = page.label(os, "", kit.fonts.s(12), CYAN);
  tk.call({install_note, "configure", "-wraplength", kit.px(680)});

  // Restart the server.
  const std::string rb = sys.section_card(inner, 1, "Restart the server", "power").body;
  reboot_label = page.label(rb, "", kit.fonts(12), MUTED);
  tk.call({reboot_label, "configure", "-wraplength", kit.px(680)});
  tk.call({"grid", reboot_label, "-row", 0, "-column", 0, "-sticky", "w"});
  const std::string rbuttons = kit.style.child(rb, "buttons");
  tk.call({"frame", rbuttons, "-background", CARD, "-borderwidth", 0});
  tk.call({"grid", rbuttons, "-row", 1, "-column", 0, "-sticky", "w", "-pady", list({kit.px(10), 0})});
  reboot_btn.emplace(add_button(rbuttons, "Reboot server", [this] { model.reboot_server(); }, "power", "danger"));
  cancel_btn.emplace(add_button(rbuttons, "Cancel reboot", [this] { model.cancel_reboot(); }, "close", "secondary"));

  // Available updates.
  const auto list_card = sys.section_card(inner, 2, "Available updates", "apps");
  count_note = page.label(list_card.slot, "", kit.fonts(11), DIM);
  tk.call({"pack", count_note, "-side", "right"});
  const std::string lb = list_card.body;
  const auto [box, view] = page.text_box(lb, 12);
  list_view = view;
  tk.call({"grid", box, "-row", 0, "-column", 0, "-sticky", "ew"});

  // Last install, placed once an install returned output.
  const auto last = sys.section_card(inner, -1, "Last install", "log", "the end of dnf's output");
  last_card = last.path;
  const std::string lastb = last.body;
  const auto [last_box, lview] = page.text_box(lastb, 10, "word");
  last_view = lview;
  tk.call({"grid", last_box, "-row", 0, "-column", 0, "-sticky", "ew"});
  return frame;
}

void UpdatesSection::render(const std::string& key) {
  if (key == "updates") render_updates();
}

void UpdatesSection::render_updates() {
  if (frame.empty()) return;
  ServerPage& page = sys.page;
  WidgetKit& kit = *sys.app.kit;
  const SystemViewState& v = sys.model.views.at("updates");
  const UpdatesNumbers u = model.numbers();
  const size_t n = u.packages.size();
  // The summary.
  if (v.data) {
    std::string message = text(member(u.data, "message"));
    if (message.empty()) message = std::to_string(n) + " updates available.";
    page.put(summary, {{"-text", message}, {"-foreground", TEXT}});
  } else if (v.busy) {
    page.put(summary, {{"-text", "Checking for updates… dnf asks the package mirrors, which can take a minute."},
                       {"-foreground", MUTED}});
  } else if (!v.error.empty()) {
    page.put(summary, {{"-text", v.error}, {"-foreground", SOFT_RED}});
  } else {
    page.put(summary, {{"-text", "Press Check now to look for operating-system updates."}, {"-foreground", MUTED}});
  }
  // The chips.
  place(chip_row, v.data.has_value(), {"-row", 1, "-column", 0, "-sticky", "w", "-pady", list({kit.px(8), 0})});
  if (v.data) {
    const auto c = update_chips(u, model.needs_reboot());
    for (size_t i = 0; i < chips.size(); ++i) page.put_chip(chips[i], c[i].text, c[i].color);
    const std::string k = text(member(u.data, "kernel"));
    page.put(kernel, {{"-text", k.empty() ? "" : "Kernel " + k}});
  }
  // The release note and the install note.
  const std::string note = release_note_text(u.data);
  page.put(release, {{"-text", note}});
  place(release, !note.empty(), {"-row", 2, "-column", 0, "-sticky", "w", "-pady", list({kit.px(10), 0})});
  if (model.applying) {
    page.put(install_note, {{"-text", "Installing " +
                                          std::string(*model.applying == "security" ? "security updates"
                                                                                    : "all updates") +
                                          "… this can take several minutes. Websites keep running; you can keep "
                                          "using Pelbo meanwhile."}});
  }
  place(install_note, model.applying.has_value(),
        {"-row", 4, "-column", 0, "-sticky", "w", "-pady", list({kit.px(10), 0})});
  // The package list, filled again only when it changed.
  std::string sig = v.data ? "1" : "0";
  sig += v.busy ? "1" : "0";
  sig += "\x1f" + v.error;
  for (const Json& p : u.packages) {
    sig += "\x1e" + text(member(p, "name")) + "\x1f" + text(member(p, "version")) + "\x1f" + text(member(p, "repo"));
  }
  auto& last = sys.model.sys_sigs["packages"];
  if (last != sig) {
    last = sig;
    page.fill_text(list_view, package_lines(v, u.packages), false);
  }
  page.put(count_note, {{"-text", v.data ? package_count_note(n) : ""}});
  // The last install's output.
  if (!model.apply_output.empty()) {
    place(last_card, true, {"-row", 3, "-column", 0, "-sticky", "ew", "-pady", kit.px(3)});
    auto& out_sig = sys.model.sys_sigs["apply_output"];
    if (out_sig != model.apply_output) {
      out_sig = model.apply_output;
      page.fill_text(last_view, {{model.apply_output, ""}}, true);
    }
  }
  render_update_buttons();
  render_reboot();
}

void UpdatesSection::render_update_buttons() {
  if (frame.empty()) return;
  ServerPage& page = sys.page;
  const bool ready = sys.model.ready();
  const bool idle = ready && !model.applying;
  const bool busy = sys.model.views.at("updates").busy;
  const UpdatesNumbers u = model.numbers();
  page.put_button(*check_btn, busy ? "Checking…" : "Check now", idle && !busy);
  page.put_button(*security_btn, model.applying == "security" ? "Installing…" : "Install security updates",
                  idle && !busy && u.security > 0);
  page.put_button(*all_btn, model.applying == "all" ? "Installing…" : "Install all updates",
                  idle && !busy && !u.packages.empty());
  page.put_button(*reboot_btn, model.reboot_busy ? "Working…" : "Reboot server", idle && !model.reboot_busy);
  page.put_button(*cancel_btn, "Cancel reboot", ready && !model.reboot_busy);
}

void UpdatesSection::render_reboot(std::optional<double> now) {
  if (frame.empty()) return;
  const SysStatus s = model.reboot_text(now ? *now : sys.page.model.host.clock().wall());
  sys.page.put(reboot_label, {{"-text", s.text}, {"-foreground", s.color}});
}

}  // namespace pelbo
