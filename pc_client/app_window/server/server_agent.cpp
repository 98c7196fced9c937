#include "app_window/server/server_agent.h"

namespace pelbo {

const std::map<std::string, int, std::less<>>& server_action_waits() {
  static const std::map<std::string, int, std::less<>> waits = [] {
    std::map<std::string, int, std::less<>> out;
    for (const auto& row : SERVER_ACTIONS)
      if (row.wait_sec != SERVER_ENGINE_WAIT_SEC) out.emplace(std::string(row.action), row.wait_sec);
    return out;
  }();
  return waits;
}

std::optional<ServerActionRow> find_server_action(std::string_view action, std::string_view variant) {
  for (const auto& row : SERVER_ACTIONS)
    if (row.action == action && (variant.empty() || row.variant == variant)) return row;
  return std::nullopt;
}

}  // namespace pelbo
