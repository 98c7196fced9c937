// The skill registry: the action names that the PC action table does not
// know, answered by the skill modules. The modules load once, on the first
// skill action of the process; one that cannot load loses only its actions.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "skills/skill.h"

namespace pelbo::skills {

// The skill modules in order; of two equal action names the later wins.
const std::vector<SkillModule>& SKILL_MODULES();

class SkillRegistry {
 public:
  explicit SkillRegistry(std::vector<SkillModule> modules);

  // Loads the modules once; safe from any thread, any number of times.
  void load();
  // The skill's ActionResult, or none when no skill has that name.
  std::optional<Json> run(const std::string& action, const Json& payload);

  // Modules that were skipped, with why (for diagnostics only).
  std::map<std::string, std::string> skipped() const;

 private:
  std::vector<SkillModule> modules_;
  mutable std::mutex mutex_;
  std::atomic<bool> loaded_{false};
  std::unordered_map<std::string, SkillHandler> skills_;
  std::map<std::string, std::string> skipped_;
};

// The process's registry over SKILL_MODULES.
SkillRegistry& registry();
void load();
std::optional<Json> run(const std::string& action, const Json& payload);

}  // namespace pelbo::skills
