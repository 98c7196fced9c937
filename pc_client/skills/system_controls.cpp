#include "skills/system_controls.h"

#include <stdexcept>

namespace pelbo::system_controls {

// Not built yet: the module is skipped and its actions are unknown.
skills::SkillTable SKILLS() { throw std::runtime_error("The system_controls skill module is not built yet."); }

}  // namespace pelbo::system_controls
