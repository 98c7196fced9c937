#include "app_window/server/server_system.h"
#include "app_window/server/server_system_logs_view.h"
#include "app_window/server/server_system_netsec_view.h"
#include "app_window/server/server_system_services_view.h"
#include "app_window/server/server_system_storage.h"
#include "app_window/server/server_system_updates.h"

// Each section's header, one a line.

namespace pelbo {

// The System tab's sections. One row a line, with a line between rows, so
// that each section's row changes on its own.
const std::map<std::string, SystemSectionMaker>& system_section_makers() {
  static const std::map<std::string, SystemSectionMaker> makers = {
      {"Updates", section_row<UpdatesSection>()},

      {"Storage", section_row<StorageSection>()},

      {"Network & security", section_row<NetsecSection>()},

      {"Services & jobs", section_row<ServicesSection>()},

      {"Logs", section_row<LogsSection>()},
  };
  return makers;
}

}  // namespace pelbo
