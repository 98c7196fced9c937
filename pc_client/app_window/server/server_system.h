// The System tab: a section bar with the status line and Refresh, the
// not-ready hint, and the shown section below. Sections are built on their
// first showing and kept; each draws its own views and controls, and reads
// and acts through the frame's model.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app_window/server/server_page.h"
#include "app_window/server/server_system_model.h"

namespace pelbo {

class SystemTab;

// One section of the System tab, made by its row in system_section_makers()
// with the tab, and built once with the tab frame as parent.
//
// A section reaches the frame through `sys`:
//   sys.model          the views (sys.model.views[key]), sys_load(key),
//                      action(name, payload, done) for every server action,
//                      ready(), sys_sigs, parts (register a SystemPart there);
//   sys.server()       need_ready(label), reachable(), not_ready_text(), host
//                      (toast, log, confirm, clock);
//   sys.page, sys.app  the page's widget helpers and the window's kit;
//   sys.render_status(), sys.render_controls()   the bar and every section.
class SystemSection {
 public:
  explicit SystemSection(SystemTab& sys) : sys(sys) {}
  virtual ~SystemSection() = default;
  SystemSection(const SystemSection&) = delete;
  SystemSection& operator=(const SystemSection&) = delete;

  SystemTab& sys;

  // Makes the section's widgets in `parent`; gives the section's frame.
  virtual std::string build(const std::string& parent) = 0;
  // Draws one view; every built section is asked for every key and draws
  // only its own.
  virtual void render(const std::string& /*key*/) {}
  // The state of its buttons and switches (readiness, busy flags).
  virtual void controls() {}
  // Once a second while the page is visible, with the wall-clock time.
  virtual void times(double /*now*/) {}
};
using SystemSectionMaker = std::function<std::unique_ptr<SystemSection>(SystemTab& sys)>;
// The section makers by section name, one row a line.
const std::map<std::string, SystemSectionMaker>& system_section_makers();
template <class T>
SystemSectionMaker section_row() {
  return [](SystemTab& sys) { return std::make_unique<T>(sys); };
}

// A section with nothing in it yet: an empty frame on the page background.
class EmptySection : public SystemSection {
 public:
  using SystemSection::SystemSection;
  std::string build(const std::string& parent) override;
};

class SystemTab : public ServerTab, public SystemView {
 public:
  explicit SystemTab(ServerPage& page);
  ~SystemTab() override;

  ServerPage& page;
  PelboDesktopApp& app;
  SystemModel model;
  ServerModel& server() { return page.model; }

  // ServerTab.
  std::string build(const std::string& parent) override;
  void shown() override { model.section_shown(); }
  void ready(bool ready, const std::string& hint) override;
  void times() override { render_status(); }
  void tick() override { model.tick(); }
  void services_changed() override { render_controls(); }

  // SystemView.
  void render_sys(const std::string& key) override;
  void render_sys_status() override { render_status(); }
  void render_sys_controls() override { render_controls(); }

  // Shows a section (the section bar's command); `shown` false skips the first reads.
  void show_section(const std::string& name, bool shown = true);
  // The views of one section through their renderers.
  void render_section(const std::string& name);
  // The status line at `now` (none: the wall clock), the bar's Refresh, then
  // every section's times.
  void render_status(std::optional<double> now = std::nullopt);
  void render_controls();

  // The helpers of the sections' cards. A card in a section's inner frame
  // at grid `row` (negative: not placed), headed by title, icon and note;
  // its body frame sits 16 px in from the sides and 14 px above the card's
  // bottom, and its first column stretches.
  struct Card {
    std::string path, slot, body;
  };
  Card section_card(const std::string& inner, int row, const std::string& title, const std::string& icon,
                    const std::string& note = {});

  // The built sections by name, and their frames.
  std::map<std::string, std::unique_ptr<SystemSection>> sections;
  std::map<std::string, std::string> section_frames;

  // Widgets.
  std::string frame, bar, status_label, hint;
  std::unique_ptr<tk::Segmented> section_bar;
  std::optional<tk::Button> refresh_btn;

 private:
  bool hint_on_ = false;
};

}  // namespace pelbo
