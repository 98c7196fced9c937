// Routines the self-updater and the crash reporter share: JSON files, the
// text clipper, where the hub is and which key to show it, and one JSON
// request to the hub.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/json.h"

namespace pelbo::updater_skill {

// The file's JSON, or `fallback` when it cannot be read or does not parse.
Json _read_json(const std::filesystem::path& path, const Json& fallback);
// One line of JSON written atomically (a ".tmp" file beside it, then
// renamed over it), parent folders made. Failures are ignored.
void _write_json(const std::filesystem::path& path, const Json& data);

// At most `limit` characters: a longer text keeps its first limit - 1 and
// ends in "…".
std::string _clip(std::string_view text, size_t limit);

// (hub HTTP base, device key) as the engine knows them; the update watcher
// registers the engine's. An empty function removes it.
using HubSource = std::function<std::pair<std::string, std::string>()>;
void set_hub_source(HubSource source);
// The registered source's pair when both are non-empty, else the settings'.
std::pair<std::string, std::string> _hub();

struct JsonAnswer {
  long status = 0;             // 0: no answer (no connection, time-out, TLS)
  std::optional<Json> body;    // none when absent or not JSON
};

// One JSON request to `address` with the device key as the bearer token.
// The hub's own address goes through the hub connector (saved address when
// the name lookup is slow).
JsonAnswer _http_json(const std::string& method, const std::string& address, const std::string& key,
                      const std::optional<Json>& body = std::nullopt, double timeout = 10);

}  // namespace pelbo::updater_skill
