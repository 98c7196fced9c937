#include <gtest/gtest.h>

#include <ctime>
#include <map>

#include "app_window/pages/tools_model.h"
#include "base/clock.h"

using namespace pelbo;

namespace {

std::map<std::string, std::string> values_of(const Json& specs, const EngineIdentity& engine = {
                                                                     "Work Laptop", "pc_work_laptop",
                                                                     "wss://hub.example.com/ws/devices"}) {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : spec_values(specs, engine)) out[key] = value;
  return out;
}

Json full_specs() {
  return {{"os", "Windows 11 Pro"}, {"os_version", "10.0.22631"}, {"hostname", "DESKTOP-7Q"}, {"machine", "AMD64"},
          {"cpu_model", "AMD Ryzen 7 7840U"}, {"cpu_cores", 8}, {"cpu_threads", 16}, {"user", "sam"},
          {"ram_total_gb", 31.3}, {"boot_time", 1700000000}, {"has_battery", true}, {"monitors", 2},
          {"primary_resolution", "2560x1600"}, {"gpu", {"AMD Radeon 780M", "Virtual Display"}}};
}

}  // namespace

TEST(ToolsModel, TilesInOrderWithTheirMethods) {
  const auto& tiles = TOOL_TILES();
  ASSERT_EQ(tiles.size(), 8u);
  EXPECT_EQ(tiles[0].title, "Admin PowerShell");
  EXPECT_EQ(tiles[0].call, "tool_admin_powershell");
  EXPECT_EQ(tiles[6].title, "Mute / Unmute");
  EXPECT_EQ(tiles[6].icon, "mute");
  EXPECT_EQ(tiles[7].call, "tool_specs_summary");
  ASSERT_EQ(SPEC_FIELDS().size(), 12u);
  EXPECT_EQ(SPEC_FIELDS()[2].label, "Windows");
}

TEST(ToolsModel, FullSpecsFillEveryField) {
  auto v = values_of(full_specs());
  EXPECT_EQ(v["device"], "Work Laptop (DESKTOP-7Q)");
  EXPECT_EQ(v["user"], "sam");
  EXPECT_EQ(v["os"], "Windows 11 Pro · build 22631 · AMD64");
  EXPECT_EQ(v["cpu"], "AMD Ryzen 7 7840U");
  EXPECT_EQ(v["cores"], "8 cores · 16 threads");
  EXPECT_EQ(v["ram"], "31.3 GB");
  EXPECT_EQ(v["gpu"], "AMD Radeon 780M\nVirtual Display");
  EXPECT_EQ(v["display"], "2 monitors · 2560x1600 primary");
  EXPECT_EQ(v["battery"], "Yes — laptop");
  char boot[64];
  const std::tm tm = *local_time(1700000000);
  EXPECT_EQ(v["boot"], std::string(boot, std::strftime(boot, sizeof boot, "%a %d %b, %H:%M", &tm)));
  EXPECT_EQ(v["id"], "pc_work_laptop");
  EXPECT_EQ(v["hub"], "wss://hub.example.com/ws/devices");
}

TEST(ToolsModel, PartialAndEmptySpecs) {
  // The fast read: no adapters yet, one monitor, the host name as the device's.
  Json fast = full_specs();
  fast.erase("gpu");
  fast["monitors"] = 1;
  fast["hostname"] = "Work Laptop";
  fast.erase("cpu_cores");
  fast["has_battery"] = false;
  fast["boot_time"] = 0;
  fast["os_version"] = "";
  auto v = values_of(fast);
  EXPECT_EQ(v["gpu"], "Detecting…");
  // The full read has come and found no adapter: nothing more to wait for.
  const EngineIdentity engine{"Work Laptop", "pc_work_laptop", "wss://hub.example.com/ws/devices"};
  for (const auto& [key, value] : spec_values(fast, engine, true))
    if (key == "gpu") {
      EXPECT_EQ(value, "—");
    }
  EXPECT_EQ(v["display"], "1 monitor · 2560x1600 primary");
  EXPECT_EQ(v["device"], "Work Laptop");
  EXPECT_EQ(v["cores"], "? cores · 16 threads");
  EXPECT_EQ(v["battery"], "No — desktop power");
  EXPECT_EQ(v["boot"], "—");
  EXPECT_EQ(v["os"], "Windows 11 Pro · AMD64");
  // Without a thread count there are no cores; without monitors no displays.
  fast.erase("cpu_threads");
  fast.erase("monitors");
  v = values_of(fast);
  EXPECT_EQ(v["cores"], "—");
  EXPECT_EQ(v["display"], "—");

  // Empty specs: only the engine's three facts.
  v = values_of(Json::object());
  for (const auto& [key, value] : v) {
    if (key == "device" || key == "id" || key == "hub") continue;
    EXPECT_EQ(value, "—") << key;
  }
  EXPECT_EQ(v["device"], "Work Laptop");
  EXPECT_EQ(v["id"], "pc_work_laptop");
}

TEST(ToolsModel, LongHubAddressIsCut) {
  const std::string hub = "wss://a-very-long-hub-name.example-company.com/ws/devices";
  auto v = values_of(Json::object(), {"PC", "pc_pc", hub});
  EXPECT_EQ(v["hub"], hub.substr(0, 47) + "…");
  EXPECT_EQ(values_of(Json::object(), {"PC", "pc_pc", ""})["hub"], "—");
}

TEST(ToolsModel, ColumnsAndWrapsByWidth) {
  struct Case {
    double width;
    int columns;
  };
  for (const Case& c : {Case{900, 4}, Case{899, 3}, Case{660, 3}, Case{659, 2}, Case{120, 2}, Case{1400, 4}})
    EXPECT_EQ(tile_columns(c.width), c.columns) << c.width;
  EXPECT_EQ(value_wrap(900), 308);  // (900 - 56) / 2 - 114
  EXPECT_EQ(value_wrap(400), 140);
  EXPECT_EQ(tile_sub_wrap(900, 4), 115);  // 876 / 4 - 104
  EXPECT_EQ(tile_sub_wrap(500, 2), 134);
  EXPECT_EQ(tile_sub_wrap(300, 2), 100);
}

TEST(ToolsModel, LayoutStepsChangeOnlyWhatMoved) {
  ToolsLayout layout;
  // Under 100 units nothing happens; the first real width places the tiles.
  ToolsLayout::Step s = layout.step(99, 1.0);
  EXPECT_FALSE(s.value_wrap);
  EXPECT_EQ(s.columns, 0);
  s = layout.step(1000, 1.0);
  EXPECT_EQ(s.columns, 4);
  EXPECT_EQ(s.sub_wrap, 140);
  EXPECT_EQ(*s.value_wrap, 358);
  // Wider, still four columns: only the values rewrap.
  s = layout.step(1100, 1.0);
  EXPECT_EQ(s.columns, 0);
  EXPECT_EQ(*s.value_wrap, 408);
  // The same width again changes nothing.
  s = layout.step(1100, 1.0);
  EXPECT_FALSE(s.value_wrap);
  EXPECT_EQ(s.columns, 0);
  // 1318 pixels at 2x are 659 units: two columns.
  s = layout.step(1318, 2.0);
  EXPECT_EQ(s.columns, 2);
  EXPECT_EQ(layout.columns(), 2);
  // A scale under 0.5 counts as 0.5: 450 pixels are 900 units.
  EXPECT_EQ(layout.step(450, 0.2).columns, 4);
}
