// Skill module `system_controls`. Wi-Fi, Bluetooth, display and printer controls: wifi_control, bluetooth_control,
// display_control, printer_control.
#pragma once

#include "skills/skill.h"

namespace pelbo::system_controls {

// The module's SKILLS table; throws when the module cannot work here.
skills::SkillTable SKILLS();

}  // namespace pelbo::system_controls
