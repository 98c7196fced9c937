#include "skills/ui_automation.h"

#include <stdexcept>

namespace pelbo::ui_automation {

// Not built yet: the module is skipped and its actions are unknown.
skills::SkillTable SKILLS() { throw std::runtime_error("The ui_automation skill module is not built yet."); }

}  // namespace pelbo::ui_automation
