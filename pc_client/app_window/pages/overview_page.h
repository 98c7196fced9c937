// The Overview page: this PC's live telemetry in four ring gauges, the
// performance and network charts, the system facts and the Controls card.
// The view makes the widgets once and writes what OverviewModel decides.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app_window/fitting.h"
#include "app_window/page.h"
#include "app_window/pages/line_chart.h"
#include "app_window/pages/overview_model.h"
#include "app_window/pages/ring_gauge.h"
#include "tk/slider.h"
#include <vector>

namespace pelbo {

class ScrollArea;

class OverviewPage : public BasePage {
 public:
  OverviewPage(tk::Interp& tk, const std::string& master, const std::string& name, PelboDesktopApp* app);
  ~OverviewPage() override;

  void build() override;
  void on_show() override;
  void on_hide() override;
  void update_telemetry(const Json& record) override;
  void seed_history(const Json& history, std::optional<double> server_time) override;
  void enable_brightness(std::optional<int> level) override;

  void refresh(bool animate = false);

  std::unique_ptr<OverviewModel> model;
  std::map<std::string, std::unique_ptr<RingGauge>> gauges;
  std::unique_ptr<LineChart> performance, network;
  // The widget of each label the model writes, by its key.
  std::map<std::string, std::string> labels;
  std::unique_ptr<tk::Slider> volume, brightness;
  std::string mute_button;
  // The media and quick-action buttons, by label.
  std::map<std::string, std::string> action_buttons;

 private:
  std::string card(const std::string& parent, int row, int column, int span, const std::string& title,
                   const std::string& icon, const std::string& note = {});
  // A plain frame on the card colour.
  std::string panel(const std::string& parent, const std::string& name);
  std::string label(const std::string& key, const std::string& parent, const std::string& text,
                    const std::string& font, const std::string& color);
  void build_gauges(const std::string& grid);
  void build_performance(const std::string& grid);
  void build_network(const std::string& grid);
  void build_system(const std::string& grid);
  void build_controls(const std::string& grid);
  OverviewModel::Sink sink();
  ControlsModel::Sink controls_sink();
  // Tells the gauges and charts whether they are on the screen.
  void show_pictures(bool shown);

  std::unique_ptr<ScrollArea> scroll_;
  std::map<std::string, std::string> card_slots_;  // each card's heading slot
  std::string title_font_;
  // The labels that shorten a name to their width, by the model's key.
  std::map<std::string, FitLabel> fitted_;
  std::vector<std::string> brightness_row_;
};

}  // namespace pelbo
