// The server agent's actions as the console sends them: each action with its
// payload keys, how long the PC waits for the answer, and which view reads
// the answer. The agent itself runs on the server, outside this program.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pelbo {

// The engine's own wait, used by actions without an entry of their own.
constexpr int SERVER_ENGINE_WAIT_SEC = 60;

struct ServerActionRow {
  std::string_view action;
  std::string_view variant;                   // which use of the action, where it has several
  std::array<std::string_view, 4> keys;       // payload keys always sent (empty slots unused)
  std::array<std::string_view, 4> optional;   // payload keys sent only when set
  int wait_sec;
  std::string_view read_in;                   // the view or field that reads the answer
};

inline constexpr std::array<ServerActionRow, 21> SERVER_ACTIONS = {{
    {"server_status", "", {}, {}, 60, "AgentStatus"},
    {"control", "restart, stop or start", {"kind", "name", "action"}, {}, 140, "message"},
    {"control", "logs", {"kind", "name", "action", "lines"}, {}, 140, "stdout"},
    {"list_dir", "", {"path"}, {}, 60, "FolderListing"},
    {"manage_file", "read", {"op", "path"}, {}, 140, "FileReadResult"},
    {"manage_file", "rename, copy, move, zip, unzip, delete or mkdir", {"op", "path"}, {"destination"}, 140,
     "message"},
    {"file_to_hub", "", {"path"}, {}, 320, "FileToHubResult"},
    {"run_shell", "", {"command", "timeout"}, {"cwd"}, 60, "ShellResult"},
    {"list_processes", "", {"limit", "sort"}, {}, 60, "processes"},
    {"sys_updates", "", {}, {}, 260, "UpdatesView"},
    {"apply_updates", "", {"security_only"}, {}, 1920, "UpdateInstallResult"},
    {"reboot", "", {}, {}, 60, "message"},
    {"cancel_reboot", "", {}, {}, 60, "message"},
    {"storage", "", {}, {}, 140, "StorageView"},
    {"cleanup", "", {"what"}, {}, 340, "message"},
    {"network", "", {}, {}, 60, "NetworkView"},
    {"security", "", {}, {}, 95, "SecurityView"},
    {"services_list", "", {}, {}, 60, "ServicesView"},
    {"timers", "", {}, {}, 60, "TimersView"},
    {"service_boot", "", {"name", "enable"}, {}, 60, "message"},
    {"journal", "", {"lines"}, {"unit", "priority", "since", "grep"}, 60, "JournalResult"},
}};

// The waits of the slow actions (those not left at the engine's own wait),
// by action name.
const std::map<std::string, int, std::less<>>& server_action_waits();
inline const std::map<std::string, int, std::less<>>& SERVER_ACTION_WAIT_SEC = server_action_waits();

// The table's rows for an action; none when the agent has no such action.
std::optional<ServerActionRow> find_server_action(std::string_view action, std::string_view variant = "");

}  // namespace pelbo
