// Skill module `meetings`. Online meetings through the browser extension's bridge: meeting_join,
// meeting_leave, meeting_speak, meeting_chat, meeting_status.
#pragma once

#include "skills/skill.h"

namespace pelbo::meetings {

// The module's SKILLS table; throws when the module cannot work here.
skills::SkillTable SKILLS();

}  // namespace pelbo::meetings
