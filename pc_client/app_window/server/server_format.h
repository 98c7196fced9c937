// The Server page's tables and its pure rules: how the hub's server monitor
// and the server agent's answers turn into texts, colours and decisions.
// Nothing here touches the toolkit; the page's model and view both read it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace pelbo {

// Cadences and waits, in seconds.
inline constexpr double SERVER_REFRESH_SEC = 30.0;
inline constexpr double SERVER_PROCESS_REFRESH_SEC = 10.0;
inline constexpr double SERVER_GRAPH_REFRESH_SEC = 60.0;
inline constexpr double SERVER_NETWORK_REFRESH_SEC = 15.0;
inline constexpr double SERVER_AGENT_REFRESH_SEC = 30.0;
inline constexpr double SERVER_SITES_TIMEOUT_SEC = 180.0;
inline constexpr double SERVER_STATUS_TIMEOUT_SEC = 20.0;
inline constexpr double SERVER_SHOW_AGAIN_SEC = 5.0;
inline constexpr int SERVER_SHELL_TIMEOUT_SEC = 18;
inline constexpr int SERVER_LOG_LINES = 120;
inline constexpr double NEW_APP_SEC = 86400.0;
// "Far in the past" on the monotonic clock: the first comparison always
// finds a read due.
inline constexpr double FAR_PAST = -1'000'000'000.0;

inline constexpr const char* SUBTITLE = "Your Pelbo server's health — apps, services and websites";
inline constexpr const char* APPS_EXPLAINER =
    "The hub checks pm2 every minute: new apps appear here by themselves and you get a notification when one is "
    "added, removed, stopped or crash-looping.";
// The sample domain of the website field's placeholder and its empty-field message.
inline constexpr const char* SITE_EXAMPLE = "shop.example.com";

inline constexpr std::array<std::string_view, 6> TABS = {"Overview", "History", "System", "Files", "Terminal",
                                                        "Processes"};

struct MeterRow {
  std::string_view key, title, accent;
  double warn, crit;
};
extern const std::array<MeterRow, 4> METERS;

struct GraphRow {
  std::string_view key, title, color, icon;
};
extern const std::array<GraphRow, 4> GRAPHS;

inline constexpr std::array<std::string_view, 5> SECTIONS = {"Updates", "Storage", "Network & security",
                                                            "Services & jobs", "Logs"};

// A System section and the (view key, server action) pairs it reads.
struct SectionLoad {
  std::string_view section;
  std::vector<std::pair<std::string_view, std::string_view>> loads;
};
const std::vector<SectionLoad>& SECTION_LOADS();
// View key to the server action that reads it.
const std::vector<std::pair<std::string_view, std::string_view>>& SYS_ACTIONS();

// Problems.
std::string server_problem_label(std::string_view key);
bool server_problem_severe(std::string_view key);
// The active problems as {key, message}: entries that are objects with a
// non-empty key; an empty message reads as the key's label.
Json server_problems(const Json& status);
// ("Healthy", GREEN), or "{n} problem{s}" in RED when any is severe, else AMBER.
std::pair<std::string, std::string> server_state(const Json& status);

// Colours of the states (compared in lower case).
std::string app_status_color(const Json& status);
std::string service_color(const Json& state);
std::string container_color(const Json& state);
std::string cert_color(const Json& days);

std::string cert_text(const Json& days);
// The status chip of a website: text and colour.
std::pair<std::string, std::string> site_chip(const Json& site);
std::string fmt_ms(const Json& ms);
std::string fmt_load(const Json& load);
std::string fmt_kbit(const Json& kbps);
std::string fmt_gb(const Json& gb);
// The object entries with a non-empty domain: down ones first, then by the
// domain in lower case.
Json sort_sites(const Json& sites);
// Each pm2 app with its row key: the name, then "{name} #2", "#3" for repeats.
std::vector<std::pair<std::string, Json>> server_app_keys(const Json& apps);
bool app_is_new(const Json& app, double now);
// The containers to show and the reason shown when there are none.
std::pair<Json, std::string> server_containers(const Json& snap, const Json& agent);
// The server's resources from its heartbeat; an empty object without a
// numeric cpu_pct.
Json server_live_system(const Json& device);
// "https://" and the domain for a plain host name with a dot; none otherwise.
std::optional<std::string> site_url(std::string_view domain);

// Server actions.
// The wait of an action's entry in SERVER_ACTION_WAIT_SEC; none without one.
std::optional<double> server_action_wait(std::string_view action);
std::string fmt_wait(const Json& seconds);
bool action_ok(const Json& result);
inline constexpr const char* SERVER_NO_ANSWER = "The server didn't answer.";
// One sentence for a failed result. `wait` is the action's wait; a time-out
// without one names the engine's own 60 seconds.
std::string server_action_error(const Json& result, const std::string& fallback = SERVER_NO_ANSWER,
                                std::optional<double> wait = std::nullopt);
std::string fail_text(const Json& result, std::string_view action, const std::string& fallback = SERVER_NO_ANSWER);

// Overview actions.
std::string restart_warning(std::string_view name);
// The pm2 app name as one path segment: all but letters, digits and "-._~"
// percent-encoded.
std::string app_path_name(std::string_view name);
// The status with a website change merged in.
Json apply_sites_change(const Json& status, const Json& res);
// "Restart", "Stop", "Start": the action word with a capital first letter.
std::string action_title(std::string_view action);
// The confirmation text of a service or container control.
std::string control_question(std::string_view kind, std::string_view name, std::string_view action);

}  // namespace pelbo
