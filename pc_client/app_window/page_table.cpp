#include "app_window/page_table.h"

// Each page's header, one a line.
#include "app_window/pages/activity_page.h"
#include "app_window/pages/assistant_page.h"
#include "app_window/pages/devices_page.h"
#include "app_window/pages/integrations_page.h"
#include "app_window/pages/log_page.h"
#include "app_window/pages/overview_page.h"
#include "app_window/pages/phone_page.h"
#include "app_window/pages/processes_page.h"
#include "app_window/pages/tools_page.h"
#include "app_window/server/server_page.h"

namespace pelbo {

// One row a line, with a line between rows, so that each page's row changes
// on its own.
const std::vector<PageRow>& PAGES() {
  static const std::vector<PageRow> rows = {
      page_row<OverviewPage>("overview", "Overview"),

      page_row<AssistantPage>("assistant", "Assistant"),

      page_row<ProcessesPage>("processes", "Processes"),

      page_row<DevicesPage>("devices", "Devices"),

      page_row<PhonePage>("phone", "Phone"),

      page_row<ActivityPage>("activity", "Activity"),

      page_row<ToolsPage>("tools", "Tools"),

      page_row<IntegrationsPage>("integrations", "Integrations"),

      page_row<LogPage>("log", "Log"),

      page_row<ServerPage>("server", "Server"),
  };
  return rows;
}

}  // namespace pelbo
