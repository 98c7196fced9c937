// The window's "processes" page: the busiest processes of this PC, read
// from the engine's telemetry collector every 3 s while shown, sorted by CPU
// or memory, filtered by name or PID, each row with an "End task" pill that
// ends the process through the engine's executor after a confirmation.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app_window/page.h"
#include "app_window/pages/process_table.h"
#include "app_window/pages/processes_model.h"
#include "tk/button.h"
#include "tk/entry.h"
#include "tk/segmented.h"

namespace pelbo {

class ProcessesPage : public BasePage {
 public:
  using BasePage::BasePage;

  void build() override;
  void on_show() override;
  void on_hide() override;

  void refresh(bool fresh = false);
  void render();

  std::unique_ptr<ProcessesModel> model;
  std::unique_ptr<ProcessTable> table;
  std::string subtitle, status;
  std::optional<tk::Entry> filter;
  std::unique_ptr<tk::Segmented> sort_switch;
  std::optional<tk::Button> refresh_button;

 private:
  TextCache texts_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  void read(const std::string& sort, bool fresh, std::function<void(Json)> done,
            std::function<void(std::string)> failed);
  void kill(const Json& pid, std::function<void(Json)> done);
};

}  // namespace pelbo
