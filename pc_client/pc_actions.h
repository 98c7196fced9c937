// The PC action table: the ordered groups of action names (the main name
// first, then its aliases, all lower case) that the executor walks before
// the skills. Each group reads its payload and gives an ActionResult.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/json.h"

namespace pelbo {

class LocalExecutor;

using PcActionHandler = std::function<Json(LocalExecutor& executor, const Json& payload)>;

struct PcActionGroup {
  std::vector<std::string> names;
  PcActionHandler run;
};

using PcActionTable = std::vector<PcActionGroup>;

// The program's table, in order.
const PcActionTable& pc_action_table();

}  // namespace pelbo
