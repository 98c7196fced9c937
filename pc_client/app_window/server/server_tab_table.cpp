#include "app_window/server/server_page.h"
#include "app_window/server/server_system.h"

// Each tab's header, one a line.

namespace pelbo {

// The tabs beside Overview. One row a line, with a line between rows, so that
// each tab's row changes on its own.
std::map<std::string, ServerTabMaker>& server_tab_makers() {
  static std::map<std::string, ServerTabMaker> makers = {
      {"System", [](ServerPage& page) { return std::make_unique<SystemTab>(page); }},
  };
  return makers;
}

}  // namespace pelbo
