#include "app_window/pages/devices_model.h"

#include <algorithm>
#include <tuple>
#include <utility>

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

DevicesModel::DevicesModel(PageEnv env_, DevicesView view_)
    : env(env_), view(std::move(view_)), _layout_job(env.timer), card_sync(env.timer), pair_sync(env.timer) {}

void DevicesModel::sync(const Json& devices, bool visible) {
  for (auto it = cards.begin(); it != cards.end();) {
    if (devices.is_object() && devices.contains(it->first)) {
      ++it;
      continue;
    }
    view.destroy(it->first);  // the view holds the card's model until then
    it = cards.erase(it);
  }
  if (devices.is_object())
    for (const Json& dev : devices) upsert(dev, visible, false);
  if (visible && std::exchange(_layout_owed, false))
    view.layout();  // the page just showed: its cards in place at once
  else
    _queue_layout(visible);
}

void DevicesModel::upsert(const Json& dev, bool visible, bool relayout) {
  const std::string id = text(member(dev, "device_id"));
  if (id.empty()) return;
  auto it = cards.find(id);
  if (it == cards.end()) {
    DeviceCardModel& card = cards.emplace(id, DeviceCardModel(dev, self_id)).first->second;
    view.make(card);
    _queue_layout(visible);
    return;
  }
  DeviceCardModel& card = it->second;
  const std::optional<bool> before = card._online;
  if (visible) {
    card._dirty = false;
    view.draw(card, dev);
  } else {
    card.dev = dev;
    card._dirty = true;
  }
  if (relayout || card._online != before) _queue_layout(visible);
}

void DevicesModel::tick(bool visible) {
  if (!visible) return;
  const double now = env.clock.wall();
  for (auto& [id, card] : cards)
    if (!draw_if_dirty(card)) view.tick(card, now);
}

void DevicesModel::_queue_layout(bool visible) {
  if (!visible) {
    _layout_owed = true;
    return;
  }
  _layout_job.start_if_idle(LAYOUT_MS, [this] { view.layout(); });
}

bool DevicesModel::draw_if_dirty(DeviceCardModel& card) {
  if (!card._dirty) return false;
  card._dirty = false;
  view.draw(card, card.dev);
  return true;
}

DevicesModel::Layout DevicesModel::_layout(double width, double scale, bool visible) {
  _layout_job.cancel();
  _layout_owed = false;
  if (visible)
    for (auto& [id, card] : cards) draw_if_dirty(card);
  std::vector<CardOrderKey> keys;
  int online = 0;
  for (const auto& [id, card] : cards) {
    const bool on = card._online.value_or(false);
    online += on;
    keys.push_back({id, card.is_self, on, card.is_phone, text(member(card.dev, "name"))});
  }
  Layout out;
  out.columns = column_count(width, scale);
  std::vector<std::string> order = card_order(std::move(keys));
  if (order != _order || out.columns != _cols) {
    out.place = true;
    out.places = grid_places(order, out.columns);
    _order = std::move(order);
    _cols = out.columns;
  }
  out.counts = counts_text(online, static_cast<int>(cards.size()) - online);
  out.empty = cards.empty();
  return out;
}

}  // namespace pelbo
