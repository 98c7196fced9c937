#include "skills/updater_skill.h"

#include <stdexcept>

namespace pelbo::updater_skill {

// Not built yet: the module is skipped and its actions are unknown.
skills::SkillTable SKILLS() { throw std::runtime_error("The updater_skill skill module is not built yet."); }

}  // namespace pelbo::updater_skill
