// The two halves of the PC action table, added in table order.
#pragma once

#include <memory>

#include "pc_actions.h"

namespace pelbo::pc_actions {

// Apps and commands; power, volume and windows; screen and status; find my
// PC, clipboard and quick drops; media and display.
void add_system_groups(PcActionTable& table, const std::shared_ptr<const PcTools>& tools);
// Files and git; notes, speech and typing.
void add_file_groups(PcActionTable& table, const std::shared_ptr<const PcTools>& tools);

}  // namespace pelbo::pc_actions
