#include "app_window/voice_pill.h"

#include <algorithm>
#include <cmath>

#include "app_window/app.h"
#include "app_window/widget_kit.h"
#include "tk/draw.h"
#include "tk/interp.h"

namespace pelbo {

namespace {

constexpr const char* LISTENING_DOT = "#22d3ee";

bool try_call(tk::Interp& tk, const std::vector<tk::Arg>& argv) {
  try {
    tk.call(argv);
    return true;
  } catch (const tk::TclError&) {
    return false;
  }
}

}  // namespace

PillLook pill_look(const std::string& state) {
  if (state == "listening") return {LISTENING_DOT, "Pelbo is listening"};
  if (state == "thinking") return {"#a78bfa", "Pelbo"};
  if (state == "speaking") return {"#34d399", "Pelbo"};
  if (state == "loading") return {"#fbbf24", "Hey Pelbo"};
  if (state == "training") return {"#f472b6", "Learning your voice"};
  return {LISTENING_DOT, "Pelbo"};
}

std::string pill_body(const std::string& state, const std::string& detail, const std::string& heard) {
  if (state == "speaking" || state == "loading" || state == "training") return detail;
  if (state == "thinking") return heard.empty() ? "Thinking…" : "“" + heard + "”";
  return detail == "follow-up" ? "Anything else?" : "Listening…";
}

PillPlace place_pill(int sw, int sh, int req_width, int req_height, double scale) {
  PillPlace p;
  p.width = std::max(static_cast<int>(std::lround(260 * scale)), req_width);
  p.height = req_height;
  p.left = (sw - p.width) / 2;
  p.top = sh - 90 - p.height;
  return p;
}

VoicePill::VoicePill(PelboDesktopApp& app, UiTimer* timer) : app_(app), timer_(timer ? *timer : app.timer()) {}

VoicePill::~VoicePill() {
  _cancel_hide();
  if (!window_.empty()) try_call(app_.tk, {"destroy", window_});
  if (!photo_.empty()) try_call(app_.tk, {"image", "delete", photo_});
}

void VoicePill::show(const std::string& state, const std::string& detail) {
  if (state == "idle" || state == "muted" || state == "off" || state == "error") {
    if (!window_.empty()) {
      if (state == "idle") _schedule_hide(PILL_IDLE_HIDE_MS);
      else hide();
    }
    transcript_.clear();
    return;
  }
  if (!window_.empty() && app_.tk.call({"winfo", "exists", window_}) != "1") window_.clear();  // lost: rebuilt
  if (window_.empty()) _build();
  _cancel_hide();
  const PillLook look = pill_look(state);
  _draw_dot(look.dot);
  app_.tk.call({title_, "configure", "-text", look.title});
  app_.tk.call({body_, "configure", "-text", pill_body(state, detail, transcript_)});
  _place();
  app_.tk.call({"wm", "deiconify", window_});
  try_call(app_.tk, {"raise", window_});
}

void VoicePill::heard(const std::string& text) { transcript_ = text; }

void VoicePill::hide() {
  _cancel_hide();
  if (window_.empty()) return;
  if (!try_call(app_.tk, {"wm", "withdraw", window_})) window_.clear();  // gone: the next state builds anew
}

bool VoicePill::shown() const {
  if (window_.empty()) return false;
  try {
    return app_.tk.call({"winfo", "ismapped", window_}) == "1";
  } catch (const tk::TclError&) {
    return false;
  }
}

std::string VoicePill::title() const { return window_.empty() ? "" : app_.tk.call({title_, "cget", "-text"}); }
std::string VoicePill::body() const { return window_.empty() ? "" : app_.tk.call({body_, "cget", "-text"}); }

void VoicePill::_build() {
  tk::Interp& tk = app_.tk;
  static int counter = 0;
  window_ = ".voicepill" + std::to_string(++counter);
  tk.call({"toplevel", window_, "-background", PILL_BACKGROUND, "-borderwidth", 0, "-highlightthickness", 0});
  tk.call({"wm", "withdraw", window_});
  tk.call({"wm", "overrideredirect", window_, 1});
  try_call(tk, {"wm", "attributes", window_, "-topmost", 1});
  try_call(tk, {"wm", "attributes", window_, "-alpha", 0.94});  // opaque where the system has no translucency

  const std::string inner = window_ + ".inner";
  tk.call({"frame", inner, "-background", PILL_BACKGROUND, "-borderwidth", 0, "-highlightthickness", 0});
  tk.call({"pack", inner, "-padx", app_.px(16), "-pady", app_.px(10)});

  // The dot is an antialiased image of a circle from (2, 2) to (12, 12) on
  // a 14-unit square.
  dot_color_.clear();
  if (photo_.empty()) {
    tk::Drawing blank(std::max(1, app_.px(14)), std::max(1, app_.px(14)), 4);
    blank.clear(tk::parse_color(PILL_BACKGROUND));
    photo_ = tk::make_photo(tk, blank.reduce());
  }
  dot_ = inner + ".dot";
  tk.call({"label", dot_, "-image", photo_, "-background", PILL_BACKGROUND, "-borderwidth", 0, "-highlightthickness", 0,
           "-padx", 0, "-pady", 0});
  title_ = inner + ".title";
  tk.call({"label", title_, "-text", "", "-font", app_.kit->fonts.s(11), "-foreground", PILL_TITLE_COLOR, "-background",
           PILL_BACKGROUND, "-anchor", "w", "-justify", "left", "-borderwidth", 0, "-padx", 0, "-pady", 0});
  body_ = inner + ".body";
  tk.call({"label", body_, "-text", "", "-font", app_.kit->fonts(10), "-foreground", PILL_BODY_COLOR, "-background",
           PILL_BACKGROUND, "-anchor", "w", "-justify", "left", "-wraplength", app_.px(420), "-borderwidth", 0, "-padx",
           0, "-pady", 0});
  tk.call({"grid", dot_, "-row", 0, "-column", 0, "-rowspan", 2, "-padx", tk::Arg::list({0, app_.px(10)})});
  tk.call({"grid", title_, "-row", 0, "-column", 1, "-sticky", "w"});
  tk.call({"grid", body_, "-row", 1, "-column", 1, "-sticky", "w"});

  for (const std::string& part : {window_, inner, dot_, title_, body_})
    tk.call({"bind", part, "<Button-1>", tk.command([this](const auto&) { hide(); }, part)});
}

void VoicePill::_draw_dot(const std::string& color) {
  if (color == dot_color_) return;
  const int side = std::max(1, app_.px(14));
  const double unit = side / 14.0;
  tk::Drawing d(side, side, 4);
  d.clear(tk::parse_color(PILL_BACKGROUND));
  d.circle(7 * unit, 7 * unit, 5 * unit, tk::parse_color(color));
  tk::put_photo(app_.tk, photo_, d.reduce());
  dot_color_ = color;
}

void VoicePill::_place() {
  tk::Interp& tk = app_.tk;
  tk.call({"update", "idletasks"});
  const int sw = std::stoi(tk.call({"winfo", "screenwidth", window_}));
  const int sh = std::stoi(tk.call({"winfo", "screenheight", window_}));
  const PillPlace p = place_pill(sw, sh, std::stoi(tk.call({"winfo", "reqwidth", window_})),
                                 std::stoi(tk.call({"winfo", "reqheight", window_})), app_.scale);
  tk.call({"wm", "geometry", window_,
           std::to_string(p.width) + "x" + std::to_string(p.height) + "+" + std::to_string(p.left) + "+" +
               std::to_string(p.top)});
}

void VoicePill::_schedule_hide(long long ms) {
  _cancel_hide();
  hide_timer_ = timer_.arm(ms, [this] {
    hide_timer_.reset();
    hide();
  });
}

void VoicePill::_cancel_hide() {
  if (hide_timer_) timer_.cancel(*hide_timer_);
  hide_timer_.reset();
}

}  // namespace pelbo
