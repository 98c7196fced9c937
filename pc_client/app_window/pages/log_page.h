// The Log page: a read-only, coloured view of the window's log (its last
// MAX_LOG_LINES entries), following the end while Auto-scroll is on, with
// Copy and Clear.
#pragma once

#include <optional>
#include <string>

#include "app_window/page.h"
#include "app_window/pages/log_model.h"
#include "tk/switch.h"
#include "app_window/textbox.h"

namespace pelbo {

class LogPage : public BasePage {
 public:
  using BasePage::BasePage;

  void build() override;
  void append(const std::string& time, const std::string& text) override;
  void on_show() override { _scroll(); }
  void clear();
  void copy();
  // Scrolls to the end while Auto-scroll is on.
  void _scroll();

  std::optional<TextBox> box;
  std::optional<tk::Switch> autoscroll;
  LogEntries entries;

 private:
  void write(const std::string& time, const std::string& text);
};

}  // namespace pelbo
