// Skill module `updater_skill`. Update check and install: pc_update_check, pc_update_apply.
#pragma once

#include "skills/skill.h"

namespace pelbo::updater_skill {

// The module's SKILLS table; throws when the module cannot work here.
skills::SkillTable SKILLS();

}  // namespace pelbo::updater_skill
