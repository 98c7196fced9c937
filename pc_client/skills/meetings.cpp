#include "skills/meetings.h"

#include <stdexcept>

namespace pelbo::meetings {

// Not built yet: the module is skipped and its actions are unknown.
skills::SkillTable SKILLS() { throw std::runtime_error("The meetings skill module is not built yet."); }

}  // namespace pelbo::meetings
