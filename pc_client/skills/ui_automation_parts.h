// Inside the ui_automation module: what its entry and its four actions share.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "skills/ui_automation.h"

namespace pelbo::ui_automation {

// An action's work, run on the backend's worker with a payload object.
using Work = std::function<Json(UIBackend&, const Json&)>;
// The limiter, the action lock, the backend's run and the error answers.
Json _entry(const std::string& action, const Work& work, const Json& payload);

Json inspect_work(UIBackend& b, const Json& payload);
Json click_work(UIBackend& b, const Json& payload);
Json type_work(UIBackend& b, const Json& payload);
Json select_work(UIBackend& b, const Json& payload);

bool is_one_of(const std::string& value, const std::vector<std::string>& set);
std::string join(const std::vector<std::string>& items, std::string_view sep);
// The kinds tried, in order, to operate a control without the mouse.
std::vector<std::string> _activation_order(const Control& c);
// The payload's value at `key`: a reference into `payload`, so a temporary
// payload is refused.
const Json& arg(const Json& payload, std::string_view key);
const Json& arg(const Json&& payload, std::string_view key) = delete;

}  // namespace pelbo::ui_automation
