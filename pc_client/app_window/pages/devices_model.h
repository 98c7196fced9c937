// What the Devices page decides without the toolkit: which cards it holds
// and when each is drawn, the order of the cards, the number of columns for
// a width, the counts and empty-state texts, the pairing code as sent, and
// the toasts of an approval.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app_window/pages/device_card_model.h"
#include "app_window/pages/page_model.h"
#include "base/json.h"

namespace pelbo {

// One card as the page orders it, by the state the card has drawn.
struct CardOrderKey {
  std::string device_id;
  bool is_self = false;
  bool online = false;
  bool is_phone = false;
  std::string name;  // the record's `name`; empty when it has none
};
// This PC first, then online before offline, other kinds before phones,
// then by the lower-cased name (the device id without one).
std::vector<std::string> card_order(std::vector<CardOrderKey> cards);

// Columns for a scroll area `width` device pixels wide at `scale` (taken as
// at least 0.5): 1 below 860 logical units, 2 below 1320, else 3.
int column_count(double width, double scale);

// "{online} online · {offline} offline"; empty without cards.
std::string counts_text(int online, int offline);
// The empty state's sentence while the engine is connected or not.
std::string empty_text(bool connected);

// The code as the hub gets it: blanks off both ends, upper case.
std::string pair_code(std::string_view typed);
// The toast of the hub's answer to an approval.
CardToast approval_toast(const Json& answer);
// The toast of an approval call that failed, with the failure's sentence.
CardToast approval_failure(const std::string& what);

// Where each card goes: row i / n, column i mod n.
struct GridPlace {
  std::string device_id;
  int row = 0, column = 0;
};
std::vector<GridPlace> grid_places(const std::vector<std::string>& order, int columns);

// The page's hands on its card views.
struct DevicesView {
  std::function<void(DeviceCardModel&)> make;                     // make a card's view, which draws it
  std::function<void(DeviceCardModel&, const Json& dev)> draw;    // redraw a card from a record
  std::function<void(DeviceCardModel&, double now)> tick;         // refresh a card's last-seen line
  std::function<void(const std::string& device_id)> destroy;      // the card's view goes
  std::function<void()> layout;                                   // the layout timer fired
};

class DevicesModel {
 public:
  static constexpr long long LAYOUT_MS = 60;
  static constexpr long long CARD_SYNC_MS = 100;
  static constexpr long long PAIR_SYNC_MS = 600;

  DevicesModel(PageEnv env, DevicesView view);

  PageEnv env;
  DevicesView view;
  std::string self_id;  // this PC's device id
  std::map<std::string, DeviceCardModel> cards;
  std::vector<std::string> _order;
  int _cols = 0;
  OneShot _layout_job;
  // The syncs after a card's rename or removal, and after an approval.
  OneShot card_sync, pair_sync;

  // Mirrors the engine's device map: forgets the cards of vanished ids,
  // upserts every device without a layout each, then asks for one; a
  // visible sync that finds a layout owed lays out at once.
  void sync(const Json& devices, bool visible);
  // One device's newer record: a new card is made; a known one is drawn
  // while the page is visible, else stored and marked dirty. Asks for a
  // layout when `relayout`, for a new card, or when the drawn online state
  // flipped. A record without `device_id` does nothing.
  void upsert(const Json& dev, bool visible, bool relayout = true);
  // While visible: dirty cards are drawn, the others get one clock reading.
  void tick(bool visible);
  // One layout 60 ms from the first request; later requests fold into it.
  // Not visible: the layout is owed to the next visible sync instead.
  void _queue_layout(bool visible = true);
  bool _layout_owed = false;

  struct Layout {
    bool place = false;  // the order or the columns changed
    std::vector<GridPlace> places;
    int columns = 0;
    std::string counts;
    bool empty = true;
  };
  // The layout for a scroll area `width` device pixels wide at `scale`;
  // while visible, dirty cards are drawn first.
  Layout _layout(double width, double scale, bool visible);

 private:
  bool draw_if_dirty(DeviceCardModel& card);
};

}  // namespace pelbo
