// The volume or mute of one application's own audio sessions.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.h"

namespace pelbo {

// Changes every audio session whose process matches `app` ("browser" takes
// in every common browser): `level` 0..100 and/or `mute`. Throws when the
// audio runtime fails; the caller turns that into an error record.
Json app_volume(std::string_view app, std::optional<double> level = std::nullopt,
                std::optional<bool> mute = std::nullopt);

}  // namespace pelbo
