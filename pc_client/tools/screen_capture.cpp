#include "tools/screen_capture.h"

#include <cmath>
#include <stdexcept>
#include <system_error>

#include "base/base64.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "imaging/codec.h"

namespace pelbo {

namespace fs = std::filesystem;

std::optional<ScreenFrame> screen_frame(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  auto value = [&](const char* key) {
    double v = num(member(record, key)).value_or(0.0);
    return std::isfinite(v) ? v : 0.0;
  };
  ScreenFrame f{value("left"), value("top"), value("width"), value("height")};
  if (f.width == 0 || f.height == 0) return std::nullopt;
  return f;
}

namespace {

struct Grabbed {
  RgbaImage image;
  platform::Rect area;
  std::string label;
};

std::string monitor_label(size_t index) { return "Monitor " + std::to_string(index + 1); }

bool wants_all(const std::string& target) {
  std::string t = to_lower_ascii(trim(target));
  return t == "all" || t == "both" || t == "everything" || t == "combined";
}

// The first run of digits in the text, when it names one of `count` monitors.
std::optional<size_t> monitor_number(const std::string& target, size_t count) {
  size_t start = target.find_first_of("0123456789");
  if (start == std::string::npos) return std::nullopt;
  size_t end = target.find_first_not_of("0123456789", start);
  std::string digits = target.substr(start, end - start);
  if (digits.size() > 6) return std::nullopt;
  size_t n = std::stoul(digits);
  if (n < 1 || n > count) return std::nullopt;
  return n - 1;
}

std::optional<size_t> monitor_under_cursor(const std::vector<platform::Rect>& monitors,
                                           std::optional<platform::Point> cursor) {
  if (!cursor) return std::nullopt;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const platform::Rect& m = monitors[i];
    if (cursor->x >= m.left && cursor->x < m.left + m.width && cursor->y >= m.top && cursor->y < m.top + m.height)
      return i;
  }
  return std::nullopt;
}

// The primary screen's grab, reported with its own place and number so that
// clicks on the picture land where they should.
Grabbed grab_primary(platform::ScreenSource& screen, const std::vector<platform::Rect>& monitors,
                     const std::string& earlier_error) {
  platform::Rect primary = screen.primary();
  size_t index = 0;
  for (size_t i = 0; i < monitors.size(); ++i)
    if (monitors[i] == primary) index = i;
  Grabbed g{{}, primary, monitor_label(index)};
  std::string error = screen.grab(primary, g.image);
  if (!error.empty()) {
    throw std::runtime_error("Couldn't capture the screen: " + (earlier_error.empty() ? error : earlier_error));
  }
  return g;
}

Grabbed grab_target(platform::ScreenSource& screen, const std::string& target) {
  std::vector<platform::Rect> monitors = screen.monitors();
  if (wants_all(target)) {
    Grabbed g{{}, screen.virtual_desktop(), "All Screens (" + std::to_string(monitors.size()) + " monitors)"};
    std::string error = screen.grab(g.area, g.image);
    return error.empty() ? g : grab_primary(screen, monitors, error);
  }
  if (monitors.empty()) return grab_primary(screen, monitors, "");
  size_t index =
      monitor_number(target, monitors.size()).value_or(monitor_under_cursor(monitors, screen.cursor_pos()).value_or(0));
  Grabbed g{{}, monitors[index], monitor_label(index)};
  std::string error = screen.grab(g.area, g.image);
  return error.empty() ? g : grab_primary(screen, monitors, error);
}

fs::path default_screenshot_path(const Clock& clock) {
  std::error_code ec;
  fs::path folder = home_dir() / "Desktop";
  if (!fs::is_directory(folder, ec)) folder = fs::current_path(ec);
  std::string stamp = std::to_string(static_cast<long long>(std::floor(clock.wall())));
  // A second screenshot within the same second gets a numbered name
  // instead of replacing the first.
  fs::path path = folder / ("screenshot_" + stamp + ".png");
  for (int n = 2; fs::exists(path, ec); ++n) path = folder / ("screenshot_" + stamp + "_" + std::to_string(n) + ".png");
  return path;
}

}  // namespace

ScreenCapture capture_screen_image(platform::ScreenSource& screen, const std::string& target_monitor,
                                   ImageSize max_size, int quality) {
  platform::attach_input_desktop();
  Grabbed g = grab_target(screen, target_monitor);
  ScreenCapture capture;
  capture.width = g.image.width;
  capture.height = g.image.height;
  capture.left = g.area.left;
  capture.top = g.area.top;
  capture.label = g.label;
  ImageSize size = fit_within(g.image.width, g.image.height, max_size);
  if (size.width != g.image.width || size.height != g.image.height)
    g.image = resize_lanczos3(g.image, size.width, size.height);
  capture.jpeg_base64 = base64_encode(encode_jpeg(g.image, quality));
  return capture;
}

ScreenCapture capture_screen_image(const std::string& target_monitor, ImageSize max_size, int quality) {
  return capture_screen_image(platform::system_screen(), target_monitor, max_size, quality);
}

Json take_screenshot(platform::ScreenSource& screen, const Clock& clock, const fs::path& filepath) {
  try {
    platform::attach_input_desktop();
    fs::path path = filepath.empty() ? default_screenshot_path(clock) : filepath;
    RgbaImage image;
    std::string error = screen.grab(screen.virtual_desktop(), image);
    if (!error.empty()) throw std::runtime_error("Couldn't capture the screen: " + error);
    error = write_file_atomic(path, encode_png(image));
    if (!error.empty()) throw std::runtime_error(error);
    std::string shown(reinterpret_cast<const char*>(path.u8string().c_str()));
    return Json{{"success", true}, {"file_path", shown}, {"message", "Screenshot saved to " + shown}};
  } catch (const std::exception& e) {
    return Json{{"success", false}, {"error", e.what()}};
  }
}

Json take_screenshot(const fs::path& filepath) { return take_screenshot(platform::system_screen(), system_clock(), filepath); }

}  // namespace pelbo
