// The two halves of the PC action table, added in table order.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pc_actions.h"

namespace pelbo::pc_actions {

// A group whose handler gets the tools beside the executor and the payload.
using ToolsHandler = std::function<Json(LocalExecutor&, const PcTools&, const Json&)>;
inline void add_group(PcActionTable& table, const std::shared_ptr<const PcTools>& tools, std::vector<std::string> names,
                      ToolsHandler run) {
  table.push_back({std::move(names), [tools, run = std::move(run)](LocalExecutor& ex, const Json& p) {
                     return run(ex, *tools, p);
                   }});
}

// Apps and commands; power, volume and windows; screen and status; find my
// PC, clipboard and quick drops; media and display.
void add_system_groups(PcActionTable& table, const std::shared_ptr<const PcTools>& tools);
// Files and git; notes, speech and typing.
void add_file_groups(PcActionTable& table, const std::shared_ptr<const PcTools>& tools);

}  // namespace pelbo::pc_actions
