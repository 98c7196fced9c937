// Skill module `coding_agents`. Coding-agent jobs: coding_start, coding_status, coding_stop.
#pragma once

#include "skills/skill.h"

namespace pelbo::coding_agents {

// The module's SKILLS table; throws when the module cannot work here.
skills::SkillTable SKILLS();

}  // namespace pelbo::coding_agents
