// Skill module `browser_control`. A separate browser driven over the DevTools Protocol: browser_control.
#pragma once

#include "skills/skill.h"

namespace pelbo::skills::browser_control {

// The module's SKILLS table; throws when the module cannot work here.
SkillTable SKILLS();

}  // namespace pelbo::skills::browser_control
