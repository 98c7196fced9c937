// The Services & jobs section: every systemd service in one list box with
// a filter, the selected service's controls and boot switch, and the
// scheduled jobs' text.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_window/scroll.h"
#include "app_window/server/server_system.h"
#include "tk/switch.h"

namespace pelbo {


class ServicesSection : public SystemSection {
 public:
  using SystemSection::SystemSection;
  ~ServicesSection() override;

  std::string build(const std::string& parent) override;
  void render(const std::string& key) override;
  void controls() override { render_svc_actions(); }

  void render_svc_list();
  void render_timers();
  // Redraws the list 150 ms after the last key press in the filter.
  void svc_queue_render();
  // Every valid service row of the view, and the one with exactly that name.
  std::vector<Json> svc_all() const;
  std::optional<Json> svc_row(const std::string& name) const;
  // Takes the list's selection.
  void svc_select();
  void render_svc_actions();
  // "logs", "start", "stop" or "restart" on the selected service.
  void svc_do(const std::string& action);
  // The boot switch.
  void svc_boot_clicked();
  void set_boot(const std::string& name, bool enable);
  void boot_set(const std::string& name, bool enable, const Json& result);

  std::vector<Json> svc_rows;
  std::optional<std::string> svc_selected;
  std::string svc_job;
  std::set<std::string> booting;

  // Widgets.
  std::string frame, count_note, filter, head, listbox, selection, boot_label, jobs_note, jobs_view;
  std::optional<tk::Entry> filter_entry;
  std::optional<tk::Button> logs_btn, start_btn, stop_btn, restart_btn;
  std::optional<tk::Switch> boot_switch;

 private:
  // What the list shows across: its inner width in pixels, the width of a
  // character of its font, and how many of them fit; none before it has a
  // size.
  struct ListRoom {
    int pixels = 0, cell = 1, columns = 0;
    bool operator==(const ListRoom&) const = default;
  };
  std::optional<ListRoom> list_room();
  // The row's line, its description cut to what the list shows across.
  std::string fitted_line(const Json& row, int width);

  std::unique_ptr<ScrollArea> area_;
  std::string mono_;
  std::optional<ListRoom> room_;  // what the lines were cut to
  std::unique_ptr<ThinScrollbar> bar_;
  std::optional<std::pair<bool, bool>> switch_shown_;  // (on, enabled) last drawn
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace pelbo
