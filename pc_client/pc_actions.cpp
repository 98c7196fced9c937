#include "pc_actions.h"

namespace pelbo {

const PcActionTable& pc_action_table() {
  // The groups arrive with the PC tools that they call.
  static const PcActionTable table;
  return table;
}

}  // namespace pelbo
