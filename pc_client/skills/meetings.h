// Skill module `meetings`. Online meetings through the browser extension's bridge: meeting_join,
// meeting_leave, meeting_speak, meeting_chat, meeting_status. Each action checks its payload and
// hands the request to the bridge; how a meeting goes on reaches the hub as uploaded events.
#pragma once

#include <array>
#include <string>

#include "skills/skill.h"

namespace pelbo::meetings {

inline constexpr size_t MAX_AUDIO_B64 = 6000000;
// The hosts a meeting link may point to (or any name below them).
inline constexpr std::array<const char*, 5> HOSTS = {"meet.google.com", "zoom.us", "zoom.com", "teams.microsoft.com",
                                                     "teams.live.com"};

// True for an https link without credentials, at most 2048 characters,
// whose host (as the browser will dial it, and plainly written) is a meeting host.
bool _allowed_link(const std::string& url);
// 4 to 64 ASCII letters, digits, underscores or hyphens.
bool valid_job_id(const Json& job);

Json meeting_join(const Json& payload);
Json meeting_leave(const Json& payload);
Json meeting_speak(const Json& payload);
Json meeting_chat(const Json& payload);
Json meeting_status(const Json& payload);

// The module's SKILLS table; throws when the bridge's port setting is bad.
skills::SkillTable SKILLS();

}  // namespace pelbo::meetings
