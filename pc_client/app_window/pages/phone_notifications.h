// The Phone page's recent notifications on one Tk canvas: two lines a row
// (app name, title and time over the body text), texts fitted to the width,
// relative times that advance on the page's tick. Row slots of five items
// are made on first need and only shown, hidden and rewritten afterwards.
// Window thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app_window/pages/presence.h"

namespace pelbo {

class PelboDesktopApp;

class NotificationList {
 public:
  static constexpr double ROW_H = 54;
  static constexpr double TIME_W = 66;
  static constexpr long long RESIZE_MS = 50;

  NotificationList(const std::string& master, PelboDesktopApp& app);
  ~NotificationList();
  NotificationList(const NotificationList&) = delete;
  NotificationList& operator=(const NotificationList&) = delete;

  std::string canvas;

  void set_rows(const std::vector<NotificationRow>& rows, const std::string& empty_text);
  // Rewrites the relative times against `now` (wall-clock seconds).
  void tick(double now);

  // What the tests read: the slots made, the rows shown, the empty text,
  // a slot item's text ("app", "title", "time", "body") and the number of
  // text writes so far.
  std::size_t slots() const;
  std::size_t shown() const;
  std::string empty_text() const;
  std::string item_text(std::size_t row, const std::string& item) const;
  long long writes() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pelbo
