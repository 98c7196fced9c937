// The skill contract. A skill module offers a table `SKILLS` from action
// names to handlers; a handler takes the payload (an object, empty when the
// request had none) and gives an ActionResult. A handler may throw: the
// registry answers "<name> failed: <error>". A module's `SKILLS()` may throw
// too, when the module cannot work on this PC: it then loses only its own
// actions.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"

namespace pelbo::skills {

using SkillHandler = std::function<Json(const Json& payload)>;

// A module's table, in its own order; names may be in any case.
using SkillTable = std::vector<std::pair<std::string, SkillHandler>>;

// One entry of the module list: its name and the function that gives its
// table. No function means the module is not part of this build.
struct SkillModule {
  std::string name;
  std::function<SkillTable()> skills;
};

}  // namespace pelbo::skills
