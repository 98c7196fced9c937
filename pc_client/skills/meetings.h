// Skill module `meetings`. Online meetings through the browser extension's bridge: meeting_join,
// meeting_leave, meeting_speak, meeting_chat, meeting_status.
#pragma once

#include "skills/skill.h"

namespace pelbo::skills::meetings {

// The module's SKILLS table; throws when the module cannot work here.
SkillTable SKILLS();

}  // namespace pelbo::skills::meetings
