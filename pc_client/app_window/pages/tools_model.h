// What the Tools page decides without the toolkit: its eight tiles, the
// twelve facts of the "Hardware & system" card from the static specs and
// the engine, and the tile grid's columns and wraps for a width.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"

namespace pelbo {

// One tile: what it shows, and the window's tool method it calls (by name).
struct ToolTile {
  std::string title, sub, icon, accent, call;
};
const std::vector<ToolTile>& TOOL_TILES();

// One field of the hardware card.
struct SpecField {
  std::string key, label;
};
const std::vector<SpecField>& SPEC_FIELDS();

// What the engine tells of this PC.
struct EngineIdentity {
  std::string device_name, device_id, hub;
};

// The twelve values by key, in SPEC_FIELDS order; "—" where there is no data.
// Until the full read (`full_read`) has come, Graphics without adapters is
// still being detected.
std::vector<std::pair<std::string, std::string>> spec_values(const Json& specs, const EngineIdentity& engine,
                                                             bool full_read = false);

// The grid's numbers for a scrolling area `width` logical units wide.
int tile_columns(double width);
int value_wrap(double width);
int tile_sub_wrap(double width, int columns);

// The layout's memory: what the last layout set. `step` gives what a new
// width changes.
class ToolsLayout {
 public:
  struct Step {
    std::optional<int> value_wrap;  // every value label wraps at this
    int columns = 0;                // 0: the tiles stay where they are
    int sub_wrap = 0;
  };
  // `pixels` wide at window `scale` (taken as at least 0.5).
  Step step(int pixels, double scale);
  int columns() const { return columns_; }

 private:
  int wrap_ = 0;
  int columns_ = 0;
};

}  // namespace pelbo
