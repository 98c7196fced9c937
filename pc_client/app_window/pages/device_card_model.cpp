#include "app_window/pages/device_card_model.h"

#include <cmath>
#include <initializer_list>

#include "app_window/pages/presence.h"
#include "app_window/toolkit.h"
#include "base/numfmt.h"
#include "base/text.h"

namespace pelbo {
namespace {

// A finite number of a record's field; none otherwise.
std::optional<double> number(const Json& record, const char* key) {
  auto v = _num(member(record, key));
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

// Rounded to a whole number, halves to even ("-0" reads 0).
std::string whole(double v) {
  const double r = round_half_even(v);
  return fixed(r == 0 ? 0.0 : r, 0);
}

// The first field of the record whose text is not empty; else `fallback`.
std::string first_text(const Json& record, std::initializer_list<const char*> keys, const std::string& fallback) {
  for (const char* key : keys)
    if (std::string t = text(member(record, key)); !t.empty()) return t;
  return fallback;
}

std::string percent_chip(const Json& tel, const char* key, const char* word) {
  auto v = number(tel, key);
  return std::string(word) + " " + (v ? whole(*v) + "%" : "—");
}

std::string battery_chip(const Json& tel) {
  auto pct = number(tel, "battery_pct");
  if (!pct) return "AC";
  return whole(*pct) + "%" + (member(tel, "is_charging") == true ? " ⚡" : "");
}

std::string disk_chip(const Json& tel) {
  auto gb = number(tel, "disk_free_gb");
  return gb ? whole(*gb) + " GB free" : "Disk —";
}

std::string uptime_chip(const Json& tel) {
  auto hours = number(tel, "uptime_hours");
  if (!hours) return "Up —";
  return *hours >= 48 ? "Up " + whole(*hours / 24) + " days" : "Up " + whole(*hours) + " h";
}

// The whole part of a phone counter, 0 when missing.
std::string count_chip(const Json& tel, const char* key, const char* word) {
  const double n = std::trunc(number(tel, key).value_or(0));
  return fixed(n == 0 ? 0.0 : n, 0) + " " + word;
}

std::string chip_text(const std::string& key, const Json& tel) {
  if (key == "battery") return battery_chip(tel);
  if (key == "cpu") return percent_chip(tel, "cpu_pct", "CPU");
  if (key == "ram") return percent_chip(tel, "ram_pct", "RAM");
  if (key == "disk") return disk_chip(tel);
  if (key == "uptime") return uptime_chip(tel);
  if (key == "notif") return count_chip(tel, "unread_notifications", "alerts");
  if (key == "whatsapp") return count_chip(tel, "unread_whatsapp", "WhatsApp");
  return count_chip(tel, "missed_calls", "missed");
}

}  // namespace

const CardKind& card_kind(const Json& device_type) {
  static const CardKind phone{"Phone", SOFT_PURPLE, "phone",
                              {{"battery", "battery"}, {"notif", "bell"}, {"whatsapp", "chat"}, {"calls", "call"}},
                              true};
  static const CardKind server{"Server", AMBER, "server",
                               {{"cpu", "chip"}, {"ram", "memory"}, {"disk", "disk"}, {"uptime", "clock"}}};
  static const CardKind pc{"PC", CYAN, "laptop",
                           {{"battery", "battery"}, {"cpu", "chip"}, {"ram", "memory"}, {"disk", "disk"}}};
  if (device_type == "mobile") return phone;
  if (device_type == "server") return server;
  return pc;
}

OnlineLook online_look(bool online) {
  const std::string color = online ? GREEN : DIM;
  return {online ? "●  Online" : "●  Offline", color, tint(color, 0.16), online ? mix(BORDER, GREEN, 0.25) : BORDER};
}

bool card_online(const Json& device) {
  if (device.is_object() && device.contains("online")) return device_online(device);
  return member(device, "status") == "online";
}

DeviceCardModel::Texts card_texts(const Json& device, const CardKind& kind) {
  const Json& tel = member(device, "telemetry");
  const std::string id = text(member(device, "device_id"));
  DeviceCardModel::Texts t;
  t.online = card_online(device);
  t.name = ellipsize(first_text(device, {"name", "hostname"}, id), 28);
  std::vector<std::string> sub;
  for (std::string part : {first_text(device, {"platform"}, kind.word),
                           kind.shows_model ? text(member(tel, "model")) : std::string(), id})
    if (!part.empty()) sub.push_back(std::move(part));
  t.sub = join(sub, " · ");
  for (const CardChip& chip : kind.chips) t.chips.emplace_back(chip.key, chip_text(chip.key, tel));
  return t;
}

DeviceCardModel::DeviceCardModel(const Json& device, const std::string& self_id)
    : device_id(text(member(device, "device_id"))),
      is_self(!device_id.empty() && device_id == self_id),
      is_phone(member(device, "device_type") == "mobile"),
      is_server(member(device, "device_type") == "server"),
      dev(device),
      kind_(&card_kind(member(device, "device_type"))) {}

std::vector<CardButton> DeviceCardModel::buttons() const {
  std::vector<CardButton> row;
  if (is_phone) {
    row.push_back({"ring", "Ring", "bell", "secondary", 80, true});
    row.push_back({"quickdrop", "Send link / note", "link", "secondary", 0, true});
  }
  if (is_server) row.push_back({"server", "Open Server page", "server"});
  row.push_back({"rename", "Rename", "", "ghost"});
  if (!is_self) row.push_back({"remove", "Remove", "", "danger"});
  return row;
}

DeviceCardModel::Texts DeviceCardModel::update_device(const Json& device, bool& flipped) {
  dev = device;
  Texts t = card_texts(dev, kind());
  flipped = _online != t.online;
  _online = t.online;
  return t;
}

std::string DeviceCardModel::seen_text(double now) const {
  const Json& seen = member(dev, "last_seen");
  const double last = _num(seen).value_or(0);
  std::string line = _online.value_or(false) && now - last < 5 ? "Live now" : "Last seen " + fmt_ago(seen, now);
  if (auto n = number(dev, "commands_handled"); n && *n != 0)
    line += " · " + text(member(dev, "commands_handled")) + " commands";
  return line;
}

std::string DeviceCardModel::phone_name() const { return first_text(dev, {"name"}, "phone"); }
std::string DeviceCardModel::rename_name() const { return first_text(dev, {"name", "hostname"}, device_id); }
std::string DeviceCardModel::remove_name() const { return first_text(dev, {"name"}, device_id); }

Json DeviceCardModel::ring_payload() const {
  return {{"message", "Find My Phone"}, {"duration_sec", static_cast<int>(RING_SECONDS)}};
}

CardToast rename_toast(const Json& answer, const std::string& new_name) {
  if (member(answer, "success") == true) return {true, "Device Renamed", "Renamed to '" + new_name + "'", "success"};
  return {false, "Rename Failed", first_text(answer, {"error"}, "Could not rename device"), "error"};
}

CardToast remove_toast(const Json& answer, const std::string& name) {
  if (member(answer, "success") == true) return {true, "Device Removed", "'" + name + "' removed.", "info"};
  return {false, "Remove Failed", first_text(answer, {"error"}, "Could not remove device"), "error"};
}

}  // namespace pelbo
