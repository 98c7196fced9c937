// The Server page's History tab: the range bar, four percentage charts
// (CPU, memory, swap, disk) and the network chart, read from the hub's
// resource history when shown, on a range change or the refresh button,
// and once a minute while it stays shown.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_window/server/history_chart.h"
#include "app_window/server/server_history.h"
#include "app_window/server/server_page.h"

namespace pelbo {

class HistoryTab : public ServerTab {
 public:
  explicit HistoryTab(ServerPage& page);
  ~HistoryTab() override;

  std::string build(const std::string& parent) override;
  void shown() override;
  void times() override { _render_graph_status(); }
  void tick() override;

  HistoryModel state;
  void graph_refresh(bool force = false);
  void _graph_range_changed(const std::string& label);
  void _graph_done(long long seq, double hours, const std::optional<Json>& res, std::exception_ptr err);
  void _render_graphs();
  void _render_graph_status(std::optional<double> now = std::nullopt);

  // A card's chart and the series it labels.
  struct Card {
    std::unique_ptr<HistoryChart> chart;
    std::vector<std::string> prefixes;
    std::vector<std::string> now_labels;
    std::string stats;
  };
  std::vector<Card> cards;
  std::string status_label;
  std::optional<tk::Button> refresh_btn;
  std::unique_ptr<tk::Segmented> range_bar;

 private:
  ServerPage& page_;
  std::unique_ptr<ScrollArea> area_;
  bool built_ = false;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);  // answers after the tab is gone are dropped
};

}  // namespace pelbo
