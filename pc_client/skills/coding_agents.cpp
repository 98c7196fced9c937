#include "skills/coding_agents.h"

#include <stdexcept>

namespace pelbo::coding_agents {

// Not built yet: the module is skipped and its actions are unknown.
skills::SkillTable SKILLS() { throw std::runtime_error("The coding_agents skill module is not built yet."); }

}  // namespace pelbo::coding_agents
