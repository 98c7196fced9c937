// What the Devices page decides without the toolkit: the order of its
// cards, the number of columns for a width, the counts and empty-state
// texts, the pairing code as sent, and the toasts of an approval.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app_window/pages/device_card_model.h"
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

}  // namespace pelbo
