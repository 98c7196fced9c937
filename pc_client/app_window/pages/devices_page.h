// The window's "devices" page: every device of the account as a card in a
// grid of one to three columns, mirrored from the engine's device map and
// kept live by the hub's device events, with a bar that approves a new
// device by the code it shows.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app_window/dialogs.h"
#include "app_window/page.h"
#include "app_window/pages/device_card.h"
#include "app_window/pages/devices_model.h"
#include "app_window/scroll.h"
#include "tk/card.h"
#include "tk/entry.h"

namespace pelbo {

class DevicesPage : public BasePage {
 public:
  using BasePage::BasePage;

  void build() override;
  void on_show() override;
  void sync() override;
  void upsert(const Json& dev) override;
  void tick() override;

  // The card views by device id, over the model's cards.
  std::unique_ptr<DevicesModel> model;
  std::map<std::string, std::unique_ptr<DeviceCard>> cards;

  void _toggle_pair_bar(bool force_hide = false);
  void _approve_new_device();
  void _queue_layout();
  void _layout();

  // The page's own one-line prompt, made on first use.
  PromptDialog& prompt();
  // Shows a card action's closing toast; after a success the page syncs
  // 100 ms later.
  void card_done(const CardToast& toast);

  // The widgets, for the tests.
  std::string counts, empty;
  std::optional<tk::Card> pair_bar;
  std::optional<tk::Entry> code;
  std::optional<tk::Button> pair_button, approve_button, cancel_button;
  std::unique_ptr<ScrollArea> scroll;
  bool pair_shown = false;

 private:
  TextCache texts_;
  std::unique_ptr<PromptDialog> prompt_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  void build_pair_bar();
};

}  // namespace pelbo
