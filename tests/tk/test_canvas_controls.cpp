#include <gtest/gtest.h>

#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/color.h"
#include "tk/interp.h"
#include "tk/segmented.h"
#include "tk/slider.h"
#include "tk/style.h"
#include "tk/switch.h"

using namespace pelbo::tk;

// The canvas controls answer clicks and keep their state.
TEST(CanvasControls, SwitchSegmentedAndSlider) {
  PELBO_REQUIRE_DISPLAY();
  pelbo::testing::with_interp([](Interp& tk) {
    StyleKit kit(tk, 1.0);
    std::vector<bool> toggles;
    Switch sw(kit, ".", "#0F172A", "#00F2FE", false, [&](bool on) { toggles.push_back(on); });
    tk.call({"pack", sw.path});
    tk.call({"update"});
    tk.call({"event", "generate", sw.path, "<ButtonRelease-1>", "-x", 5, "-y", 5});
    EXPECT_TRUE(sw.get());
    sw.set(false);  // no command
    sw.set_enabled(false);
    sw.toggle();
    EXPECT_FALSE(sw.get());
    EXPECT_EQ(toggles, (std::vector<bool>{true}));

    std::vector<std::string> chosen;
    Segmented seg(kit, ".", {"1h", "6h", "24h"}, "#0F172A", "TkDefaultFont",
                  [&](const std::string& v) { chosen.push_back(v); });
    tk.call({"pack", seg.path});
    tk.call({"update"});
    EXPECT_EQ(seg.get(), "1h");
    int width = std::stoi(tk.call({"winfo", "reqwidth", seg.path}));
    tk.call({"event", "generate", seg.path, "<ButtonRelease-1>", "-x", width - 8, "-y", 10});
    EXPECT_EQ(seg.get(), "24h");
    seg.set("6h");
    seg.set("nope");
    EXPECT_EQ(seg.get(), "6h");
    EXPECT_EQ(chosen, (std::vector<std::string>{"24h"}));

    std::vector<double> values;
    Slider slider(kit, ".", {"#1E293B", "#00F2FE", "#F8FAFC", "#00F2FE", "#0F172A", 200}, 0, 100, 50,
                  [&](double v) { values.push_back(v); });
    tk.call({"pack", slider.path});
    tk.call({"update"});
    EXPECT_EQ(slider.value_at(0), 0);
    EXPECT_EQ(slider.value_at(200), 100);
    EXPECT_NEAR(slider.value_at(100), 50, 0.01);
    tk.call({"event", "generate", slider.path, "<ButtonPress-1>", "-x", 8, "-y", 10});
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], 0);  // the knob's half-width is the track's start
    slider.set(250);
    EXPECT_EQ(slider.get(), 100);

    // Disabled: presses and drags do nothing, and the filled part dims.
    auto filled_colors = [&] {
      std::vector<std::string> fills;
      const std::string items = tk.call({slider.path, "find", "all"});
      for (int i = 0, n = std::stoi(tk.call({"llength", items})); i < n; ++i) {
        const std::string item = tk.call({"lindex", items, i});
        if (tk.call({slider.path, "type", item}) == "rectangle") fills.push_back(tk.call({slider.path, "itemcget", item, "-fill"}));
      }
      return fills;
    };
    slider.set(50);
    ASSERT_EQ(filled_colors(), (std::vector<std::string>{"#1E293B", "#00F2FE"}));
    slider.set_enabled(false);
    EXPECT_FALSE(slider.enabled());
    tk.call({"event", "generate", slider.path, "<ButtonPress-1>", "-x", 180, "-y", 10});
    tk.call({"event", "generate", slider.path, "<B1-Motion>", "-x", 20, "-y", 10});
    EXPECT_EQ(slider.get(), 50);
    EXPECT_EQ(values.size(), 1u);
    // The accent half way into the background.
    EXPECT_EQ(filled_colors(), (std::vector<std::string>{"#1E293B", pelbo::mix("#00F2FE", "#0F172A", 0.5)}));
    EXPECT_EQ(tk.call({slider.path, "cget", "-cursor"}), "");
    slider.set_enabled(true);
    tk.call({"event", "generate", slider.path, "<ButtonPress-1>", "-x", 192, "-y", 10});
    EXPECT_EQ(slider.get(), 100);
    EXPECT_EQ(filled_colors()[1], "#00F2FE");
  });
}
