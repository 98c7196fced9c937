#include "app_window/server/server_agent.h"

namespace pelbo {

const std::map<std::string, int, std::less<>>& server_action_waits() {
  static const std::map<std::string, int, std::less<>> waits = [] {
    std::map<std::string, int, std::less<>> out;
    for (const auto& spec : SERVER_ACTIONS)
      if (spec.wait_sec != SERVER_ENGINE_WAIT_SEC) out.emplace(std::string(spec.action), spec.wait_sec);
    return out;
  }();
  return waits;
}

std::optional<ServerActionSpec> server_action_spec(std::string_view action, std::string_view variant) {
  for (const auto& spec : SERVER_ACTIONS)
    if (spec.action == action && (variant.empty() || spec.variant == variant)) return spec;
  return std::nullopt;
}

}  // namespace pelbo
