// The Logs section: the journal's filters, the coloured lines in a text box
// and a status line that names the filters the lines answer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_window/server/server_system.h"
#include "tk/dropdown.h"

namespace pelbo {

class LogsSection : public SystemSection, public SystemPart {
 public:
  explicit LogsSection(SystemTab& sys);
  ~LogsSection() override;

  std::string build(const std::string& parent) override;
  void render(const std::string& key) override;
  void controls() override;

  // SystemPart: the journal's first read, and the bar's Refresh reads it.
  void first_reads() override;
  bool refresh() override;

  // Refreshes the Unit choices from the services view.
  void logs_units();
  // Reads the journal with the current fields.
  void logs_refresh();
  void journal_done(const Json& payload, const Json& result);
  void render_journal();

  // Widgets.
  std::string frame, view, status;
  std::optional<tk::Dropdown> unit, priority, since, lines;
  std::optional<tk::Entry> search;
  std::optional<tk::Button> refresh_btn;

 private:
  std::vector<std::string> units_ = {"All units"};
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace pelbo
