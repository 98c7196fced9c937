// The Activity page's list on one Tk canvas: each ActivityEntry is a row of
// canvas items (status mark, source pill and its label, query, time, reply,
// meta line, separator) sharing one tag. Rows are kept by entry id, newest
// on top; a new entry slides in by moving each existing row once, and a
// refilled row writes only the options that changed. Window thread only.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app_window/pages/activity_model.h"
#include "app_window/scroll.h"
#include "base/json.h"

namespace pelbo {

class PelboDesktopApp;

class ActivityFeed {
 public:
  static constexpr bool is_scroll_area = true;

  // The canvas in `master` and its scrollbar (placed by the page, hidden).
  ActivityFeed(PelboDesktopApp& app, const std::string& master);
  ~ActivityFeed();
  ActivityFeed(const ActivityFeed&) = delete;
  ActivityFeed& operator=(const ActivityFeed&) = delete;

  std::string canvas;
  ThinScrollbar scrollbar;

  // Adds or refreshes the entry's row; entries without an id are ignored.
  void upsert(const Json& entry, bool restack = true);
  // Removes the rows whose ids are not in `keep`, then restacks.
  void remove_missing(const std::set<std::string>& keep);
  void restack();
  // Refreshes every row's relative time.
  void tick();
  void scroll_pixels(int pixels);

  // One row as drawn.
  struct Row {
    std::string tag;
    double top = 0, height = 0;
    Json entry;
    std::string query;  // the full query text, fitted to the room at layout
    bool meta_shown = false;
    std::map<std::string, std::map<std::string, std::string>> written;  // item key -> option -> value
    int pill_width = 0;
    std::map<std::string, std::string> items;  // item key -> canvas id
  };
  const std::vector<std::string>& order() const;
  const Row* row(const std::string& id) const;
  bool scrollbar_shown() const;
  // The number of option writes so far (each an itemconfigure of one value).
  long long writes() const;
  // The resize work now, without waiting for the 60 ms timer.
  void resize_now();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pelbo
