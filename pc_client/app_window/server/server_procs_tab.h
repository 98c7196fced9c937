// The Server page's Processes tab: the server's top 15 processes by memory
// or CPU in one card, re-read every 10 s while shown and the agent is
// reachable; the last good list stays while a new one loads or fails.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_window/fitting.h"
#include "app_window/server/server_page.h"
#include "app_window/server/server_procs.h"

namespace pelbo {

class ProcsTab : public ServerTab {
 public:
  explicit ProcsTab(ServerPage& page);
  ~ProcsTab() override;

  std::string build(const std::string& parent) override;
  void shown() override;
  void ready(bool ready, const std::string& hint) override;
  void times() override { _render_status(); }
  void tick() override;

  ProcsModel state;
  void procs_refresh(bool force = false);
  void _procs_sort_changed(const std::string& label);
  void _procs_done(const std::string& sort, const Json& res);
  void _render_procs();
  void _render_status(std::optional<double> now = std::nullopt);

  // Six labels a row, made as needed and never destroyed.
  std::vector<std::array<std::string, 6>> _proc_rows;
  std::vector<FitLabel> commands;  // each row's command line
  std::string table, line, hint, status_label;
  std::optional<tk::Button> refresh_btn;
  std::unique_ptr<tk::Segmented> sort_bar;

 private:
  ServerPage& page_;
  std::unique_ptr<ScrollArea> area_;
  bool built_ = false;
  bool ready_ = false;
};

}  // namespace pelbo
