// The Activity page: every command the hub handles for the account, live,
// mirrored from the engine's activity list into the feed, with a line of
// statistics in the header. While hidden, activity messages only mark the
// page out of date; the next showing applies the whole list once.
#pragma once

#include <memory>
#include <string>

#include "app_window/page.h"
#include "app_window/pages/activity_feed.h"

namespace pelbo {

class ActivityPage : public BasePage {
 public:
  using BasePage::BasePage;

  void build() override;
  void on_show() override;
  void sync() override;
  void upsert(const Json& entry) override { upsert(entry, true); }
  void upsert(const Json& entry, bool stats);
  void tick() override;

  bool dirty = false;
  std::unique_ptr<ActivityFeed> feed;
  std::string subtitle, stats_label;
  std::string stats_text;  // what the statistics label shows

 private:
  // A copy of the engine's activity list (empty without an engine).
  Json activity() const;
  void update_stats();
};

}  // namespace pelbo
