// The ring gauge: a 270-degree ring showing one percentage under a title
// row, with three lines of text. The model lays it out, eases the shown
// value toward the target and draws each frame of the ring into a picture,
// with no toolkit calls; the view is a canvas holding the items and one
// photo the frames are pasted into.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app_window/pages/page_model.h"
#include "app_window/pages/raster.h"
#include "imaging/rgba_image.h"
#include "tk/palette.h"

namespace pelbo {

class PelboDesktopApp;

// Where the gauge's items sit on a canvas of width x height pixels.
struct GaugeLayout {
  int size = 0;  // the ring's side
  double cx = 0, cy = 0;
  double icon_x = 0, icon_y = 0, title_x = 0, title_y = 0;
  double value_y = 0, sub_y = 0, foot_y = 0;
  // The widest the value and sub texts may be, centred on the ring, to
  // stay clear of its track.
  int value_room = 0, sub_room = 0;
};
// None while the canvas is narrower or lower than 30 px. Lengths are
// multiplied by `scale` (the app's px).
std::optional<GaugeLayout> gauge_layout(int width, int height, double scale = 1.0);

// The ring of a gauge of side `size`, in the pixels of its 3x picture.
struct RingGeometry {
  int big = 0;
  double thickness = 0, center = 0, radius = 0;
  double box_left = 0, box_right = 0;  // the arc's square box, on both axes
};
RingGeometry ring_geometry(int size);

// The widest text line centred on the ring of side `size` that stays clear
// of its track, its ends included, over the rows `top` to `bottom` (screen
// pixels below the ring's centre; negative above it).
double ring_inner_width(int size, double top, double bottom);

class RingGaugeModel {
 public:
  static constexpr int SS = 3;
  static constexpr double START = 135, SWEEP = 270;
  static constexpr long long EASE_MS = 33;
  // The pixel sizes of the value's and the sub line's fonts.
  static constexpr double VALUE_FONT = 24, SUB_FONT = 11;

  // `text(item, text)` writes "value", "sub" or "foot", only on a change;
  // `place(layout)` moves the items; `frame(picture, changed)` shows the
  // ring, of which only the part `changed` differs from the last picture.
  // `measure(item, text)` gives the text's width in the item's font; with
  // it, the value and sub texts are cut with "…" to their room in the ring.
  struct Sink {
    std::function<void(const std::string& item, const std::string& text)> text;
    std::function<void(const GaugeLayout&)> place;
    std::function<void(const RgbaImage&, const PixelRect& changed)> frame;
    std::function<int(const std::string& item, const std::string& text)> measure;
  };
  RingGaugeModel(UiTimer& timer, Sink sink, double scale = 1.0);
  ~RingGaugeModel();

  // A new reading: pct none means no reading (the bare track).
  void set(std::optional<double> pct, const std::string& color, const std::string& value,
           const std::string& sub = {}, const std::string& foot = {}, bool animate = false);
  // The canvas took this size.
  void layout(int width, int height);
  // Whether the gauge is on the screen. While it is not, it keeps the
  // latest reading and draws nothing (an easing jumps to its end); shown
  // again, it draws the current state at once, when that is not what it
  // showed last.
  void show(bool shown);

  double shown() const { return shown_; }
  double target() const { return target_; }
  bool has_value() const { return has_value_; }
  const std::string& color() const { return color_; }
  int size() const { return size_; }
  bool easing() const { return ease_.pending(); }
  // The pictures of the ring made so far.
  int frames() const { return frames_; }

 private:
  // What one picture of the ring shows.
  struct Look {
    bool arc = false;
    double end = 0;  // the arc's end angle
    std::string color;
    int size = 0;
    bool operator==(const Look&) const = default;
  };
  Look look() const;
  // Writes `item`'s text, cut to its room when it has one.
  void put_text(const std::string& item);
  void step();
  // Draws the current look unless it is the one shown; an easing step
  // (`in_between`) also skips a look whose arc ends less than a pixel from
  // the shown one's.
  void draw(bool in_between = false);

  Sink sink_;
  double scale_;
  double shown_ = 0, target_ = 0;
  bool has_value_ = false;
  std::string color_ = CYAN;
  int size_ = 0;
  bool on_screen_ = true;
  RingGeometry ring_;
  std::unique_ptr<Raster> base_, frame_;  // the bare track, made once per size; the frame drawn on
  ReducedPicture picture_{SS};
  std::optional<Look> drawn_;  // what the picture shows
  std::map<std::string, std::string> wanted_;  // the texts as given
  std::optional<GaugeLayout> layout_;
  TextCache texts_;  // the texts as shown
  OneShot ease_;
  int frames_ = 0;
};

class RingGauge {
 public:
  RingGauge(PelboDesktopApp& app, const std::string& parent, const std::string& title, const std::string& icon);
  RingGauge(const RingGauge&) = delete;
  RingGauge& operator=(const RingGauge&) = delete;

  std::string path;
  void set(std::optional<double> pct, const std::string& color, const std::string& value,
           const std::string& sub = {}, const std::string& foot = {}, bool animate = false) {
    model.set(pct, color, value, sub, foot, animate);
  }

  RingGaugeModel model;
  void show(bool shown) { model.show(shown); }
  // The text shown on "value", "sub" or "foot".
  std::string text(const std::string& item) const;

 private:
  RingGaugeModel::Sink sink();
  PelboDesktopApp& app_;
  std::string icon_, title_, ring_, value_, sub_, foot_, photo_;
  std::string value_font_, sub_font_;
};

}  // namespace pelbo
