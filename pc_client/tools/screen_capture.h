// Pictures of this PC's screen: a down-scaled JPEG of one monitor or all of
// them for the live view, and full-size PNG screenshots on the Desktop.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "imaging/resample.h"
#include "platform/screen.h"

namespace pelbo {

// The captured area as the viewer knows it, in desktop pixels.
struct ScreenFrame {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

// The frame of a `frame` record: each value read as a number (0 when not
// one); none unless it is a record with nonzero width and height.
std::optional<ScreenFrame> screen_frame(const Json& record);

struct ScreenCapture {
  std::string jpeg_base64;
  int width = 0;   // captured size in desktop pixels, before shrinking
  int height = 0;
  int left = 0;    // the captured area's place on the desktop
  int top = 0;
  std::string label;  // "Monitor <n>" or "All Screens (<count> monitors)"
};

// `target_monitor`: "all" (also "both", "everything", "combined"), a text
// holding a monitor number, or anything else for the monitor under the
// cursor. Throws std::runtime_error when no grab succeeds.
ScreenCapture capture_screen_image(platform::ScreenSource& screen, const std::string& target_monitor = "active",
                                   ImageSize max_size = {1280, 720}, int quality = 80);
ScreenCapture capture_screen_image(const std::string& target_monitor = "active", ImageSize max_size = {1280, 720},
                                   int quality = 80);

// Saves a full-resolution PNG of all screens, by default as
// screenshot_<unix seconds>.png on the Desktop. Answers {success, file_path,
// message} or {success false, error}.
Json take_screenshot(platform::ScreenSource& screen, const Clock& clock, const std::filesystem::path& filepath = {});
Json take_screenshot(const std::filesystem::path& filepath = {});

}  // namespace pelbo
