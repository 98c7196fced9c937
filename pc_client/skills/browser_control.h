// Browser control: the rules that judge a web address or page before the
// agent's own browser opens it, reads it or follows a link on it. They add
// browser rules to the shared UI safety rules and keep no state.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "skills/skill.h"
#include "skills/browser_url.h"
#include "skills/ui_safety.h"

namespace pelbo::browser_control {

// The longest address that is opened.
inline constexpr size_t MAX_URL_CHARS = 2048;

// Cloud instance-metadata host names.
extern const std::vector<std::string> METADATA_HOSTS;
// Searched anywhere in the bare host, first match wins.
extern const std::vector<ui_safety::BlockRule> HOST_RULES;
// Link endings that download a program, installer or archive.
extern const std::vector<std::string> DOWNLOAD_EXTENSIONS;

// The address to open (a bare host gets "https://", a local one "http://"),
// or ui_safety::Refused with a sentence for the user.
std::string normalize_url(const Json& raw);
// Why an address must not be opened (cloud metadata, link-local, this
// browser's own control port among `own_ports`), or none.
std::optional<std::string> internal_target(std::string_view url, const Json& own_ports = Json::array());
// The IP address a host spells, in any spelling the classic parser takes.
std::optional<browser_url::IpAddress> _host_ip(std::string_view host);
// The address as answers may show it: no query, fragment or user-info.
std::string safe_url(std::string_view url, size_t limit = 160);
// Why a page is off limits (banking, payment, wallets, password managers,
// the user's own patterns), or none.
std::optional<std::string> page_block_reason(std::string_view url, std::string_view title = {},
                                             const Json& extra = nullptr);
bool is_chat_page(std::string_view url, std::string_view title = {});
bool _is_download_link(std::string_view href);

// The module's skill table: the one action browser_control.
skills::SkillTable SKILLS();

}  // namespace pelbo::browser_control
