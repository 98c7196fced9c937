#include "skills/updater_skill.h"

#include <stdexcept>

namespace pelbo::skills::updater_skill {

// Not built yet: the module is skipped and its actions are unknown.
SkillTable SKILLS() { throw std::runtime_error("The updater_skill skill module is not built yet."); }

}  // namespace pelbo::skills::updater_skill
