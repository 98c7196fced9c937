// Skill module `ui_automation`. UI Automation inside other apps: ui_inspect, ui_click, ui_type, ui_select.
#pragma once

#include "skills/skill.h"

namespace pelbo::ui_automation {

// The module's SKILLS table; throws when the module cannot work here.
skills::SkillTable SKILLS();

}  // namespace pelbo::ui_automation
