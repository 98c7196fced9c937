#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <thread>

#include "base/files.h"
#include "imaging/codec.h"
#include "meeting_bridge/scoped_folders.h"
#include "platform/screen.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"
#include "welcome_guide.h"

using namespace pelbo;
using pelbo::testing::with_interp;
namespace guide = pelbo::welcome_guide;

namespace {

// Records what the guide asked of the Run entry and the settings page.
struct Recorder {
  bool enabled = false;  // the entry's state when the guide opens
  int enables = 0;
  int settings = 0;
  std::vector<autostart::AutostartResult> changes;

  guide::GuideHooks hooks() {
    guide::GuideHooks h;
    h.status = [this] {
      autostart::AutostartStatus s;
      s.enabled = enabled;
      return s;
    };
    h.enable = [this] {
      ++enables;
      autostart::AutostartResult r;
      r.success = r.enabled = true;
      return r;
    };
    h.open_settings = [this] {
      ++settings;
      return true;
    };
    return h;
  }
  std::optional<std::string> open(tk::Interp& tk) {
    return guide::show(tk, ".", [this](const autostart::AutostartResult& r) { changes.push_back(r); }, hooks());
  }
};

bool exists(tk::Interp& tk, const std::string& w) { return tk.call({"winfo", "exists", w}) == "1"; }

}  // namespace

TEST(WelcomeGuideWindow, GotItWritesTheEntryOnlyWhenTickedAndNotYetOn) {
  PELBO_REQUIRE_DISPLAY();
  struct Case {
    bool enabled;
    bool ticked;
    int enables;
  };
  with_interp([&](tk::Interp& tk) {
    for (const Case c : {Case{false, true, 1}, Case{true, true, 0}, Case{false, false, 0}, Case{true, false, 0}}) {
      pelbo::testing::ScopedDataFolder data;
      Recorder rec;
      rec.enabled = c.enabled;
      auto w = rec.open(tk);
      ASSERT_TRUE(w);
      EXPECT_EQ(tk.call({"wm", "title", *w}), "Welcome to Pelbo");
      EXPECT_EQ(tk.call({"set", "::" + *w + ".startup"}), "1");  // ticked at first
      if (!c.ticked) tk.call({*w + ".foot.startup", "invoke"});
      tk.call({*w + ".foot.row.settings", "invoke"});
      EXPECT_EQ(rec.settings, 1);
      EXPECT_TRUE(exists(tk, *w));  // the settings button leaves the guide open
      tk.call({*w + ".foot.row.ok", "invoke"});
      EXPECT_FALSE(exists(tk, *w));
      EXPECT_EQ(rec.enables, c.enables) << c.enabled << c.ticked;
      ASSERT_EQ(rec.changes.size(), static_cast<std::size_t>(c.enables));
      if (c.enables) {
        EXPECT_TRUE(rec.changes[0].success);
      }
      EXPECT_FALSE(guide::should_show());
    }
  });
}

TEST(WelcomeGuideWindow, TheCloseButtonMarksItSeenAndLeavesTheEntryAlone) {
  PELBO_REQUIRE_DISPLAY();
  pelbo::testing::ScopedDataFolder data;
  data.dir.write("data/first_run.json", R"({"other": 1})");
  with_interp([&](tk::Interp& tk) {
    Recorder rec;
    auto w = rec.open(tk);
    ASSERT_TRUE(w);
    const std::string close = tk.call({"wm", "protocol", *w, "WM_DELETE_WINDOW"});
    tk.call({close});
    EXPECT_FALSE(exists(tk, *w));
    EXPECT_EQ(rec.enables, 0);
    EXPECT_TRUE(rec.changes.empty());
  });
  EXPECT_EQ(read_file(data.dir / "data" / "first_run.json").value_or(""), R"({"other": 1, "guide_seen": true})");
}

TEST(WelcomeGuideWindow, Screenshot) {
  PELBO_REQUIRE_DISPLAY();
  pelbo::testing::ScopedDataFolder data;
  with_interp([&](tk::Interp& tk) {
    Recorder rec;
    tk.call({"wm", "geometry", ".", "+1400+0"});  // the parent aside (a transient follows its parent when hidden)
    auto w = rec.open(tk);
    ASSERT_TRUE(w);
    tk.call({"wm", "geometry", *w, "+40+40"});
    for (int i = 0; i < 40; ++i) {
      tk.call({"update"});
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int width = std::stoi(tk.call({"winfo", "width", *w}));
    const int height = std::stoi(tk.call({"winfo", "height", *w}));
    const int x = std::stoi(tk.call({"winfo", "rootx", *w}));
    const int y = std::stoi(tk.call({"winfo", "rooty", *w}));
    EXPECT_EQ(width, 540);
    EXPECT_EQ(height, 780);
    // Everything fits: the foot's buttons sit inside the window.
    const int ok_bottom = std::stoi(tk.call({"winfo", "rooty", *w + ".foot.row.ok"})) +
                          std::stoi(tk.call({"winfo", "height", *w + ".foot.row.ok"}));
    EXPECT_LE(ok_bottom, y + height);
    RgbaImage picture;
    ASSERT_EQ(platform::system_screen().grab({x, y, width, height}, picture), "");
    std::filesystem::create_directories("screenshots");
    std::ofstream("screenshots/welcome_guide.png", std::ios::binary) << encode_png(picture);
  });
}
