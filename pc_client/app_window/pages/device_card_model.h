// What one device card of the Devices page shows and does, without the
// toolkit: the three kinds, the texts drawn from a hub device record, the
// last-seen line, the online look, the buttons each kind carries, and the
// toasts that end its rename and removal.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_window/pages/page_model.h"
#include "base/json.h"

namespace pelbo {

struct CardChip {
  std::string key;
  std::string icon;
};

// A card's kind, fixed by the first record's `device_type`.
struct CardKind {
  std::string word;    // "Phone", "Server" or "PC"
  std::string accent;  // the badge's colour
  std::string icon;    // the badge's glyph
  std::vector<CardChip> chips;
  bool shows_model = false;  // the telemetry's `model` joins the subtitle
};
// "mobile" is a phone, "server" a server, anything else a PC.
const CardKind& card_kind(const Json& device_type);

// One button of a card, left to right in its row.
struct CardButton {
  std::string action;  // "ring", "quickdrop", "server", "rename" or "remove"
  std::string text;
  std::string icon;
  std::string kind = "secondary";
  double width = 0;
  bool online_only = false;  // disabled while the device shows offline
};

// The status pill and the card's edge for an online state.
struct OnlineLook {
  std::string pill_text, pill_color, pill_fill, edge;
};
OnlineLook online_look(bool online);

// A toast that ends a card's or the page's action.
struct CardToast {
  bool ok = false;
  std::string title, message, kind;
};

class DeviceCardModel {
 public:
  static constexpr double RING_SECONDS = 15;

  // `self_id` is the engine's own device id (this PC).
  DeviceCardModel(const Json& device, const std::string& self_id);

  std::string device_id;
  bool is_self = false;
  bool is_phone = false;
  bool is_server = false;
  Json dev;
  // The online state last drawn; none before the first update.
  std::optional<bool> _online;
  // A newer record is stored but not drawn yet.
  bool _dirty = false;

  const CardKind& kind() const { return *kind_; }
  std::vector<CardButton> buttons() const;

  // The texts of a record: name, subtitle and the chips by key in the
  // kind's order.
  struct Texts {
    std::string name, sub;
    bool online = false;
    std::vector<std::pair<std::string, std::string>> chips;
  };
  // Stores the record and gives its texts; `flipped` tells whether its
  // online state differs from the one drawn (which it then becomes).
  Texts update_device(const Json& device, bool& flipped);
  // The last-seen line at `now` (epoch seconds).
  std::string seen_text(double now) const;

  // The text last written on each label ("name", "sub", "seen", the chip
  // keys).
  TextCache texts;

  // The name the actions speak of.
  std::string phone_name() const;   // `name`, else "phone"
  std::string rename_name() const;  // `name`, else `hostname`, else the id
  std::string remove_name() const;  // `name`, else the id
  Json ring_payload() const;

 private:
  const CardKind* kind_;
};

// The texts of a record for a card of `kind` (online state, name cut to 28
// characters, subtitle, chips).
DeviceCardModel::Texts card_texts(const Json& device, const CardKind& kind);
// The online state a card draws: the `online` flag when the record has
// one, else whether `status` is "online".
bool card_online(const Json& device);

CardToast rename_toast(const Json& answer, const std::string& new_name);
CardToast remove_toast(const Json& answer, const std::string& name);

}  // namespace pelbo
