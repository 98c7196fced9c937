// Small rules the pages share about devices and what the user typed: whether
// a device is online, which phone the Phone page follows, the find-my-phone
// payload, and whether a text is a link or a note.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"

namespace pelbo {

// {"message": "Find My Phone", "duration_sec": 20}; callers send a copy.
const Json& PHONE_RING();

// The `online` flag when present; else `presence.state` when it is "online"
// or "offline"; else whether `status` is "online". False for a non-map.
bool device_online(const Json& device);

// Among the "mobile" devices with a `device_id` (a map or a list of
// records): the one with `current_id` while it is online or no phone is;
// else the greatest (online, last_seen). None without a phone.
std::optional<Json> pick_phone(const Json& devices, const std::optional<std::string>& current_id);

// A trimmed text without white space that starts with http://, https:// or
// www., or is a host name or dotted IPv4 address with an optional port and
// path, query or fragment.
bool looks_like_url(const std::optional<std::string>& text);
// The trimmed text with "http://" before a dotted IPv4 address and
// "https://" before anything else that has no http(s) scheme yet.
std::string as_url(const std::optional<std::string>& text);

}  // namespace pelbo
