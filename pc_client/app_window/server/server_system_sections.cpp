#include "app_window/server/server_system.h"

// Each section's header, one a line.

namespace pelbo {

// The System tab's sections. One row a line, with a line between rows, so
// that each section's row changes on its own.
const std::map<std::string, SystemSectionMaker>& system_section_makers() {
  static const std::map<std::string, SystemSectionMaker> makers = {
      {"Updates", section_row<EmptySection>()},

      {"Storage", section_row<EmptySection>()},

      {"Network & security", section_row<EmptySection>()},

      {"Services & jobs", section_row<EmptySection>()},

      {"Logs", section_row<EmptySection>()},
  };
  return makers;
}

}  // namespace pelbo
