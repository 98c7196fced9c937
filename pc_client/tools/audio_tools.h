// The master volume of the default speakers: read, set exactly through Core
// Audio, and the media keys when Core Audio cannot help.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.h"

namespace pelbo {

// One volume step on the 0.0 to 1.0 scale.
inline constexpr double VOLUME_STEP = 0.1;

// `VolumeState`: {success, level 0..100, muted} or {success false, error}.
Json get_volume();

// `action`: "set" (with `level` 0..100), "up", "down", "mute", "unmute",
// "toggle_mute" or "toggle". Answers the volume result.
Json set_volume(std::string_view action, std::optional<double> level = std::nullopt);

// The entry for volume actions: also takes "volume_up"/"increase" and
// "volume_down"/"decrease", and turns anything thrown into an error record.
Json volume_control(std::string_view action, std::optional<double> level = std::nullopt);

}  // namespace pelbo
