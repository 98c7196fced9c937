#include "skills/browser_control.h"

#include <stdexcept>

namespace pelbo::skills::browser_control {

// Not built yet: the module is skipped and its actions are unknown.
SkillTable SKILLS() { throw std::runtime_error("The browser_control skill module is not built yet."); }

}  // namespace pelbo::skills::browser_control
