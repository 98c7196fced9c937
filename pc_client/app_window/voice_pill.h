// The voice pill: a small borderless window that stays on top at the bottom
// of the screen and shows what the voice front end is doing (listening,
// thinking with the heard words, speaking the reply, loading, training).
// Everything here runs on the window's thread.
#pragma once

#include <optional>
#include <string>

namespace pelbo {

class PelboDesktopApp;
class UiTimer;

inline constexpr const char* PILL_BACKGROUND = "#0f172a";
inline constexpr const char* PILL_TITLE_COLOR = "#e2e8f0";
inline constexpr const char* PILL_BODY_COLOR = "#94a3b8";
inline constexpr long long PILL_IDLE_HIDE_MS = 1800;

struct PillLook {
  const char* dot;
  const char* title;
};
// The dot's colour and the title of a voice state.
PillLook pill_look(const std::string& state);
// The body line of a state that shows the pill.
std::string pill_body(const std::string& state, const std::string& detail, const std::string& heard);

struct PillPlace {
  int width = 0, height = 0, left = 0, top = 0;
};
// Centred on a screen of sw x sh pixels, its bottom 90 pixels above the
// screen's; at least 260 units wide at scaling `scale`.
PillPlace place_pill(int sw, int sh, int req_width, int req_height, double scale);

class VoicePill {
 public:
  // `timer`: none: the app's.
  explicit VoicePill(PelboDesktopApp& app, UiTimer* timer = nullptr);
  ~VoicePill();
  VoicePill(const VoicePill&) = delete;
  VoicePill& operator=(const VoicePill&) = delete;

  void show(const std::string& state, const std::string& detail = "");
  void heard(const std::string& text);
  void hide();

  // What the pill shows, for tests and the gallery.
  const std::string& window() const { return window_; }
  bool shown() const;
  std::string title() const;
  std::string body() const;
  const std::string& dot_color() const { return dot_color_; }
  const std::string& transcript() const { return transcript_; }

 private:
  void _build();
  void _place();
  void _schedule_hide(long long ms);
  void _cancel_hide();
  void _draw_dot(const std::string& color);

  PelboDesktopApp& app_;
  UiTimer& timer_;
  std::string window_, dot_, title_, body_, photo_;
  std::string dot_color_;
  std::optional<std::string> hide_timer_;
  std::string transcript_;
};

}  // namespace pelbo
