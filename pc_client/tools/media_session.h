// The current media session: what plays, its cover and transport commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json.h"
#include "platform/media.h"

namespace pelbo::media_session {

inline constexpr int ART_PX = 160;
inline constexpr size_t ART_MAX_BYTES = 3000000;

// True when the system's media controls can be reached.
bool available();

// The `MediaSnapshot` of the current session; none when nothing plays, it
// has neither title nor artist, or the system lacks the controls.
std::optional<Json> snapshot(Clock& clock = system_clock());

// The snapshot record for one session as the system describes it.
std::optional<Json> media_snapshot_of(const platform::MediaSessionInfo& info, double wall_now);

// The cover as Base64 JPEG text, at most ART_PX square; none without one.
std::optional<std::string> album_art();

// One transport command ("play", "pause", "play_pause"/"toggle", "next",
// "prev"/"previous", "stop", "seek" with seconds). False tells the caller to
// press the media keys instead.
bool control(std::string_view command, std::optional<double> value = std::nullopt);

// A display name from an app's model id: "Spotify.exe" -> "Spotify",
// "Microsoft.ZuneMusic_8wekyb3d8bbwe!Microsoft.ZuneMusic" -> "Zune Music".
std::string friendly_app(std::string_view app_id);

// The first 10 hex digits of SHA-1("<title>|<artist>|<album>").
std::string art_id(const std::string& title, const std::string& artist, const std::string& album);

}  // namespace pelbo::media_session
