#include "app_window/pages/devices_model.h"

#include <algorithm>
#include <tuple>

#include "base/text.h"

namespace pelbo {

std::vector<std::string> card_order(std::vector<CardOrderKey> cards) {
  auto key = [](const CardOrderKey& c) {
    return std::make_tuple(!c.is_self, !c.online, c.is_phone, to_lower_ascii(c.name.empty() ? c.device_id : c.name));
  };
  std::stable_sort(cards.begin(), cards.end(), [&](const CardOrderKey& a, const CardOrderKey& b) { return key(a) < key(b); });
  std::vector<std::string> order;
  order.reserve(cards.size());
  for (auto& c : cards) order.push_back(std::move(c.device_id));
  return order;
}

int column_count(double width, double scale) {
  const double units = width / std::max(scale, 0.5);
  return units < 860 ? 1 : units < 1320 ? 2 : 3;
}

std::string counts_text(int online, int offline) {
  if (online + offline == 0) return "";
  return std::to_string(online) + " online · " + std::to_string(offline) + " offline";
}

std::string empty_text(bool connected) {
  return connected ? "No devices are connected to the hub." : "No devices yet — waiting for the hub…";
}

std::string pair_code(std::string_view typed) { return to_upper_ascii(trim(typed)); }

CardToast approval_toast(const Json& answer) {
  if (member(answer, "success") == true) {
    std::string name = text(member(answer, "device_name"));
    return {true, "Device Connected", "Approved " + (name.empty() ? "New device" : name) + " successfully!", "success"};
  }
  std::string error = text(member(answer, "error"));
  return {false, "Approval Failed", error.empty() ? "Could not approve code. Check that it matches." : error, "error"};
}

CardToast approval_failure(const std::string& what) { return {false, "Error", what, "error"}; }

std::vector<GridPlace> grid_places(const std::vector<std::string>& order, int columns) {
  const int n = std::max(columns, 1);
  std::vector<GridPlace> places;
  for (size_t i = 0; i < order.size(); ++i)
    places.push_back({order[i], static_cast<int>(i) / n, static_cast<int>(i) % n});
  return places;
}

}  // namespace pelbo
