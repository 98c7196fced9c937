#include "app_window/server/server_page.h"

// Each tab's header, one a line.
#include "app_window/server/server_files_tab.h"
#include "app_window/server/server_history_tab.h"
#include "app_window/server/server_procs_tab.h"
#include "app_window/server/server_system.h"
#include "app_window/server/server_terminal.h"

namespace pelbo {

// The tabs beside Overview. One row a line, with a line between rows, so that
// each tab's row changes on its own.
std::map<std::string, ServerTabMaker>& server_tab_makers() {
  static std::map<std::string, ServerTabMaker> makers = {
      {"History", [](ServerPage& page) { return std::make_unique<HistoryTab>(page); }},

      {"Files", [](ServerPage& page) { return std::make_unique<FilesTab>(page); }},

      {"Processes", [](ServerPage& page) { return std::make_unique<ProcsTab>(page); }},

      {"Terminal", [](ServerPage& page) { return std::make_unique<ServerTerminal>(page); }},

      {"System", [](ServerPage& page) { return std::make_unique<SystemTab>(page); }},

  };
  return makers;
}

}  // namespace pelbo
