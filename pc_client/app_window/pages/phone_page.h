// The window's "phone" page: one phone of the account followed live from
// the engine's device map — a hero card with its presence, eight status
// tiles, a warning banner, four cards of one-click actions and its recent
// notifications — in a grid of one or two columns.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app_window/page.h"
#include "app_window/pages/phone_model.h"
#include "app_window/pages/phone_notifications.h"
#include "app_window/scroll.h"
#include "tk/button.h"
#include "tk/card.h"
#include "tk/entry.h"
#include "tk/label.h"
#include "tk/slider.h"

namespace pelbo {

class PhonePage : public BasePage {
 public:
  using BasePage::BasePage;

  void build() override;
  void on_show() override;
  void on_device(const Json& dev) override;
  void sync() override;
  void tick() override;
  std::optional<std::string> phone_id() const override;

  // The open dialog; tests set it to hand back a path.
  std::function<std::optional<std::string>(const std::string& title)> pick_file;

  std::unique_ptr<PhoneModel> model;
  void render();
  void _render_notifications();
  void _layout();

  // The widgets, for the tests.
  std::unique_ptr<ScrollArea> scroll;
  std::optional<tk::Card> hero, banner;
  std::string seen, name, model_line, presence, banner_text, tiles_frame, actions, notif_status, notif_hint;
  std::map<std::string, tk::Label> pills;  // by pill text
  struct Tile {
    std::optional<tk::Card> card;
    std::string badge, value, sub;
  };
  std::map<std::string, Tile> tiles;
  std::optional<tk::Card> notif_card;
  std::unique_ptr<NotificationList> notes;
  std::map<std::string, tk::Button> buttons;  // by action key
  std::map<std::string, tk::Entry> fields;    // by field key
  std::optional<tk::Slider> volume;
  std::string volume_value;
  int cols = 0, tile_cols = 0;
  bool banner_on = false;
  std::optional<bool> ready;

 private:
  TextCache texts_;
  std::vector<std::function<void(bool)>> controls_;
  std::map<std::tuple<std::string, std::string, int>, std::string> badges_;
  std::pair<unsigned long long, std::string> notif_shown_{~0ull, "\x01"};
  // The two looks of the buttons that change look: (style, icon) by key.
  std::map<std::string, std::pair<std::string, std::string>> looks_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  PhoneHost host();
  void _set(const std::string& widget, const std::string& key, const std::string& text,
            const std::string& color = {});
  std::string badge(const std::string& icon, const std::string& accent, double size, double radius, double glyph);
  std::string plain(const std::string& parent, const std::string& font, const std::string& color,
                    const std::string& bg, const std::string& text = {});
  std::string frame_in(const std::string& parent, const std::string& bg);
  void build_hero(const std::string& body);
  void build_tiles(const std::string& body);
  void build_banner();
  void build_find(const std::string& card);
  void build_send(const std::string& card);
  void build_call(const std::string& card);
  void build_apps(const std::string& card);
  void build_notifications(const std::string& body);
  // A card of the actions column; gives its inner frame.
  std::string action_card(int row, const std::string& title, const std::string& icon);
  void field_row(const std::string& inner, int row, const std::string& label, const std::string& key,
                 const std::string& placeholder, const std::string& button, const std::string& icon,
                 std::function<void()> run);
  tk::Button control(const std::string& key, tk::Button b);
  void look(const std::string& key, const std::string& name);
  // The labelled field rows of a card: beside their fields while every
  // placeholder fits, else each label over its field.
  struct FieldRow {
    std::string label, key, button;
    int row, span;
  };
  std::map<std::string, std::vector<FieldRow>> field_rows_;  // by the card's inner frame
  std::map<std::string, bool> stacked_;
  void fit_field_rows(const std::string& inner);
  void _show_torch();
  void _show_channel();
  void _premap();
};

}  // namespace pelbo
