#include "app_window/pages/presence.h"

#include <tuple>

#include "base/regex.h"
#include "base/text.h"

namespace pelbo {
namespace {

bool starts_with_scheme(const std::string& lower, bool www) {
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || (www && lower.rfind("www.", 0) == 0);
}

bool has_white_space(const std::string& s) {
  static const Regex space(R"(\s)");
  return space.contains(s);
}

double last_seen(const Json& d) {
  auto it = d.find("last_seen");
  return it != d.end() && it->is_number() ? it->get<double>() : 0.0;
}

}  // namespace

const Json& PHONE_RING() {
  static const Json ring = {{"message", "Find My Phone"}, {"duration_sec", 20}};
  return ring;
}

bool device_online(const Json& device) {
  if (!device.is_object()) return false;
  if (auto it = device.find("online"); it != device.end()) {
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    if (it->is_string()) return !it->get<std::string>().empty();
    return !(it->is_null() || it->empty());
  }
  if (auto p = device.find("presence"); p != device.end() && p->is_object()) {
    if (auto s = p->find("state"); s != p->end() && s->is_string()) {
      if (*s == "online") return true;
      if (*s == "offline") return false;
    }
  }
  auto st = device.find("status");
  return st != device.end() && st->is_string() && *st == "online";
}

std::optional<Json> pick_phone(const Json& devices, const std::optional<std::string>& current_id) {
  std::vector<const Json*> phones;
  auto consider = [&](const Json& d) {
    if (!d.is_object()) return;
    auto type = d.find("device_type");
    auto id = d.find("device_id");
    if (type == d.end() || *type != "mobile" || id == d.end() || !id->is_string() || id->get<std::string>().empty())
      return;
    phones.push_back(&d);
  };
  if (devices.is_object() || devices.is_array())
    for (const auto& d : devices) consider(d);
  if (phones.empty()) return std::nullopt;
  bool any_online = false;
  for (const Json* p : phones) any_online = any_online || device_online(*p);
  if (current_id)
    for (const Json* p : phones)
      if ((*p)["device_id"] == *current_id && (device_online(*p) || !any_online)) return *p;
  const Json* best = phones.front();
  for (const Json* p : phones)
    if (std::make_tuple(device_online(*p), last_seen(*p)) > std::make_tuple(device_online(*best), last_seen(*best)))
      best = p;
  return *best;
}

bool looks_like_url(const std::optional<std::string>& text) {
  const std::string t = trim(text.value_or(""));
  if (t.empty() || has_white_space(t)) return false;
  if (starts_with_scheme(to_lower_ascii(t), true)) return true;
  static const Regex bare(
      R"((?:(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\.)+[A-Za-z]{2,}|\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})(?::\d{1,5})?(?:[/?#]\S*)?)");
  return bare.full_match(t).has_value();
}

std::string as_url(const std::optional<std::string>& text) {
  const std::string t = trim(text.value_or(""));
  if (starts_with_scheme(to_lower_ascii(t), false)) return t;
  static const Regex ipv4(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}(?:[:/?#]|$))");
  if (auto m = ipv4.search(t); m && m->start() == 0) return "http://" + t;
  return "https://" + t;
}

}  // namespace pelbo
