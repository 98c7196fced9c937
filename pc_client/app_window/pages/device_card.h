// One device of the account on the Devices page: a rounded card with the
// kind's badge, the name (and "THIS PC" on this PC's own card), the status
// pill, the subtitle, four stat chips, the last-seen line and the device's
// buttons. It draws what its model says and writes a label only when its
// text changed; the online look is touched only when the state flips.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_window/pages/device_card_model.h"
#include "tk/button.h"
#include "tk/card.h"
#include "tk/interp.h"
#include "tk/label.h"

namespace pelbo {

class DevicesPage;
class PelboDesktopApp;

class DeviceCard {
 public:
  // Lays the card out in `parent` and draws the model's record.
  DeviceCard(const std::string& parent, DevicesPage& page, DeviceCardModel& model);
  ~DeviceCard();
  DeviceCard(const DeviceCard&) = delete;
  DeviceCard& operator=(const DeviceCard&) = delete;

  DevicesPage& page;
  PelboDesktopApp& app;
  DeviceCardModel& model;
  tk::Card card;

  // Stores the record, redraws every text from it, then the last-seen line.
  void update_device(const Json& dev);
  // Redraws the last-seen line only; `now` of none is the window's clock.
  void tick(std::optional<double> now = std::nullopt);
  // Writes `text` on `widget` only when it differs from the text last
  // written under `key`; `options` go along only with a changed text.
  void _set(const std::string& widget, const std::string& key, const std::string& text,
            const std::vector<tk::Arg>& options = {});

  void _ring();
  void _quickdrop();
  void _rename_device();
  void _remove_device();
  void _do_remove();

  // The widgets, for the page and the tests.
  std::string badge, name, tag, sub, seen;
  std::optional<tk::Label> pill_online, pill_offline;
  std::map<std::string, std::string> stats;  // chip key -> label
  std::map<std::string, tk::Button> actions;  // button action -> button
  std::vector<std::string> buttons;            // the actions that need the device online

 private:
  std::string frame(const std::string& parent);
  void build_top();
  void build_bottom();
  void draw_online(bool online);
  // Held weakly by the dialogs' callbacks: gone with the card.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelbo
