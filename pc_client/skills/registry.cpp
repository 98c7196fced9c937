#include "skills/registry.h"

#include <exception>

#include "base/exception_text.h"
#include "base/text.h"
#include "skills/browser_control.h"
#include "skills/coding_agents.h"
#include "skills/meetings.h"
#include "skills/system_controls.h"
#include "skills/ui_automation.h"
#include "skills/updater_skill.h"

namespace pelbo::skills {

const std::vector<SkillModule>& SKILL_MODULES() {
  static const std::vector<SkillModule> modules = {
      {"ui_automation", ui_automation::SKILLS},   {"browser_control", browser_control::SKILLS},
      {"system_controls", system_controls::SKILLS}, {"coding_agents", coding_agents::SKILLS},
      {"updater_skill", updater_skill::SKILLS},   {"meetings", meetings::SKILLS},
  };
  return modules;
}

SkillRegistry::SkillRegistry(std::vector<SkillModule> modules) : modules_(std::move(modules)) {}

void SkillRegistry::load() {
  if (loaded_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mutex_);
  if (loaded_.load(std::memory_order_relaxed)) return;
  for (const SkillModule& module : modules_) {
    if (!module.skills) continue;  // not in this build
    SkillTable table;
    try {
      table = module.skills();
    } catch (...) {
      skipped_[module.name] = exception_text();
      continue;
    }
    for (auto& [name, handler] : table) {
      if (handler) skills_[to_lower_ascii(name)] = std::move(handler);
    }
  }
  loaded_.store(true, std::memory_order_release);
}

std::optional<Json> SkillRegistry::run(const std::string& action, const Json& payload) {
  load();
  auto it = skills_.find(action);
  if (it == skills_.end()) return std::nullopt;
  Json result;
  try {
    result = it->second(payload.is_null() ? Json::object() : payload);
  } catch (...) {
    return Json{{"success", false}, {"error", action + " failed: " + exception_text()}};
  }
  if (result.is_object()) return result;
  return Json{{"success", true}, {"result", std::move(result)}};
}

std::map<std::string, std::string> SkillRegistry::skipped() const {
  std::lock_guard lock(mutex_);
  return skipped_;
}

SkillRegistry& registry() {
  static SkillRegistry instance(SKILL_MODULES());
  return instance;
}

void load() { registry().load(); }

std::optional<Json> run(const std::string& action, const Json& payload) { return registry().run(action, payload); }

}  // namespace pelbo::skills
