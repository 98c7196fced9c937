// The window's "tools" page: eight tiles that each start one admin tool of
// the window, in a grid of four, three or two columns by width, and the
// "Hardware & system" card with this PC's fixed facts from the static specs
// and the engine.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app_window/page.h"
#include "app_window/pages/page_model.h"
#include "app_window/pages/tools_model.h"
#include "app_window/scroll.h"
#include "tk/card.h"

namespace pelbo {

class ToolsPage : public BasePage {
 public:
  using BasePage::BasePage;

  void build() override;
  void update_specs() override;
  void _layout_tiles();

  // One tile's widgets.
  struct Tile {
    ToolTile tool;
    tk::Card card;
    std::string badge, title, sub;
    std::vector<std::string> parts;  // the card and everything in it
    bool hovered = false;
  };
  std::unique_ptr<ScrollArea> scroll;
  std::string grid;
  std::vector<Tile> tiles;
  std::map<std::string, std::string> values;  // field key -> value label
  ToolsLayout layout;

  // What a tile does on a press: its window method.
  void run_tool(const std::string& call);
  void hover_tile(std::size_t index, bool on);

 private:
  TextCache texts_;
  void make_tile(const ToolTile& tool);
  void make_specs_card();
};

}  // namespace pelbo
