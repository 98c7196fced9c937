#include "tools/file_search.h"

#include <gtest/gtest.h>

#include "base/numfmt.h"
#include "support/fake_apps_platform.h"
#include "support/fake_clock.h"
#include "support/fake_process_runner.h"
#include "support/fake_screen.h"
#include "support/temp_dir.h"

using namespace pelbo;
using namespace pelbo::file_search;
namespace fake = pelbo::testing;

namespace {

// A clock that moves one second on every reading.
class TickingClock final : public Clock {
 public:
  double monotonic() const override { return now += 1; }
  double wall() const override { return 1.7e9; }
  mutable double now = 0;
};

class FileSearch : public ::testing::Test {
 protected:
  FileSearch() : screen({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}) {
    env_vars.set("XDG_CONFIG_HOME", (tmp / "config").string());
    env.find.home = tmp / "home";
    env.find.cwd = tmp / "home";
    env.find.onedrive = std::nullopt;
    env.find.env = [](const std::string&) { return std::nullopt; };
    env.clock = &clock;
    env.sleeper = &clock;
    env.screen = &screen;
    fs::create_directories(home() / "Downloads");
  }
  fs::path home() const { return env.find.home; }
  fs::path put(const std::string& rel) { return tmp.write("home/" + rel, "x"); }

  fake::TempDir tmp;
  fake::ScopedEnv env_vars;
  fake::FakeClock clock;
  fake::FakeScreen screen;
  Environment env;
};

TEST(Scoring, SpokenNamesAgainstFileNames) {
  struct Case {
    std::string query, file;
    double want;
  };
  for (const Case& c : std::vector<Case>{
           {"harbor lights", "Harbour_Lights_2022.mkv", 0.64},  // 24/28 of the first 16 characters
           {"Harbour Lights 2022", "harbour-lights_2022.mkv", 1.0},
           {"lights", "Harbour_Lights_2022.mkv", 0.84},  // contained: 0.9 - 11/200
           {"2022, harbour!", "Harbour_Lights_2022.mkv", 0.8},
           // weddingvideo against wedingvid2022: 9 matching characters of 12 and 13, 18/25 =
           // 0.72, the lowest ratio that still counts; against wedingvidtuesday 10 of 12 and
           // 16, 20/28 = 0.714, just under it.
           {"wedding video", "Weding_Vid_2022.mp4", 0.54},
           {"wedding video", "Weding_Vid_Tuesday.mp4", 0.0},
           {"zebra crossing", "Harbour_Lights_2022.mkv", 0.0},
           {"", "Harbour_Lights_2022.mkv", 0.0},
           {"harbour", "___.mkv", 0.0},
       }) {
    EXPECT_EQ(round_half_even(score(c.query, c.file), 2), c.want) << c.query << " / " << c.file;
  }
}

TEST(Scoring, RatioOfTheMatchingRuns) {
  // 2M / (|a| + |b|) over the recursive longest runs; the long pair shows
  // the popular-byte rule.
  const std::string long_a = "babaaabaaaabbaaabaaaabaaaabbaabaaabaaaabbbbbbbaaaa";
  const std::string long_b =
      "cbcbbcbbcaacbababbacaccbbcbcbcbaabbccaaccbcccbbcbcbabbacabaabacabbbaabbcbabcbcbbcbaaaaaacaabcabbaabcbccbacc"
      "ccccabccbbbbabcbaaaabaabcaaacacabcaaacbacbbcbbaabbbbbaaacbcbbcacaacbaccacbcacbcbabacccbcacaabcaacbbcaabbbaccb"
      "bcbbaaaabababccabcbcacabcababcbacbbbcacaaaaa";
  struct Case {
    std::string a, b;
    double want;
  };
  for (const Case& c : std::vector<Case>{
           {"harborlights", "harbourlights202", 0.8571428571428571},
           {"abcd", "bcde", 0.75},
           {"kitten", "sitting", 0.6153846153846154},
           {"aaaaab", "ababab", 0.3333333333333333},
           {"", "", 1.0},
           // 200 or more characters: bytes in more than 1% + 1 of b are popular and
           // left out of the index, yet matches still grow over them.
           {long_a, long_b, 0.0},
           {"aaaa", std::string(200, 'a'), 0.0392156862745098},
           {"bbqbb", std::string(100, 'b') + "q" + std::string(100, 'b'), 0.04854368932038835},
       }) {
    EXPECT_DOUBLE_EQ(similarity_ratio(c.a, c.b), c.want) << c.a.substr(0, 12) << " / " << c.b.substr(0, 12);
  }
}

TEST_F(FileSearch, ABudgetThatRunsOutGivesThePartialHitsSorted) {
  put("Downloads/harbour lights extended cut.mkv");
  put("Downloads/harbour lights.mkv");
  for (const char* sub : {"a", "b", "c", "d"}) put(std::string("Downloads/") + sub + "/harbour lights " + sub + ".mkv");
  TickingClock ticking;
  env.clock = &ticking;
  // One reading sets the deadline 4 s ahead; the fourth folder finds it passed.
  Json r = find_files("harbour lights", "", "", 8, env);
  ASSERT_TRUE(r["success"]) << r;
  ASSERT_EQ(r["files"].size(), 4u) << r;
  EXPECT_EQ(r["files"][0]["name"], "harbour lights.mkv");
  EXPECT_EQ(r["files"][0]["score"], 1.0);
  for (size_t i = 1; i < r["files"].size(); ++i)
    EXPECT_GE(r["files"][i - 1]["score"].get<double>(), r["files"][i]["score"].get<double>());
  EXPECT_EQ(r["message"], "Found 4 match(es); best: harbour lights.mkv.");
}

TEST_F(FileSearch, RootsDepthsAndFilters) {
  fs::create_directories(home() / "Documents" / "Work");
  fs::create_directories(home() / "Pictures" / "2023" / "Holiday Trip");
  EXPECT_EQ(search_roots("docs\\Work", env.find), std::vector<fs::path>{home() / "Documents" / "Work"});
  EXPECT_EQ(search_roots("docs\\Nope", env.find), std::vector<fs::path>{home() / "Documents"});
  EXPECT_EQ(search_roots("holiday", env.find), std::vector<fs::path>{home() / "Pictures" / "2023" / "Holiday Trip"});
  EXPECT_EQ(search_roots(home().string() + "/Pictures", env.find), std::vector<fs::path>{home() / "Pictures"});
  const std::vector<fs::path> base = {home() / "Downloads", home() / "Documents", home() / "Pictures"};
  EXPECT_EQ(search_roots("nothing like it", env.find), base);
  EXPECT_EQ(search_roots("", env.find), base);
  EXPECT_EQ(walk_depth("/"), 3);
  EXPECT_EQ(walk_depth("D:\\"), 3);
  EXPECT_EQ(walk_depth(home()), 6);

  put("Documents/1/2/3/4/5/6/deep six.txt");
  put("Documents/1/2/3/4/5/6/7/deep seven.txt");
  put("Documents/node_modules/deep skipped.txt");
  put("Documents/.cache/deep hidden.txt");
  put("Documents/deep clip.mp4");
  Json r = find_files("deep", "", "", 8, env);
  std::set<std::string> names;
  for (const Json& f : r["files"]) names.insert(text(f["name"]));
  EXPECT_EQ(names, (std::set<std::string>{"deep six.txt", "deep clip.mp4"}));
  Json video = find_files("deep", "", "VIDEO", 8, env);
  ASSERT_EQ(video["files"].size(), 1u);
  EXPECT_EQ(video["files"][0]["folder"], (home() / "Documents").string());

  EXPECT_EQ(find_files("  ", "", "", 8, env)["error"], "Which file? Give me (part of) its name.");
  Json none = find_files("zebra", "", "", 8, env);
  EXPECT_EQ(none["error"], "No file matching 'zebra' in Downloads, Desktop, Documents, Videos, Music, Pictures and the other drives.");
  EXPECT_EQ(none["searched"].size(), 3u);
  EXPECT_EQ(find_files("zebra", "holiday", "", 8, env)["error"], "No file matching 'zebra' in holiday.");
}

class OpenFile : public FileSearch {
 protected:
  fake::FakeAppsPlatform fakes;
  fake::ScopedFakeRunner runner;
};

TEST_F(OpenFile, CloseScoresWithDifferentNamesAskWhichOne) {
  put("Downloads/harbour lights a.mkv");
  put("Downloads/harbour lights b.mkv");
  Json r = open_file_smart({.name = "harbour lights"}, env);
  EXPECT_EQ(r["error"], "AMBIGUOUS");
  EXPECT_EQ(r["files"].size(), 2u);
  std::string reply = text(r["reply"]);
  EXPECT_EQ(reply.rfind("Several files match; ask the user which one: harbour lights ", 0), 0u) << reply;
  EXPECT_NE(reply.find(".mkv; harbour lights "), std::string::npos) << reply;
  EXPECT_TRUE(fakes.catalog->opened.empty());

  // The same name in two folders is one file to the user: the newer one opens.
  put("Downloads/x/Trip Video.mp4");
  put("Downloads/Trip Video.mp4");
  fs::last_write_time(home() / "Downloads/x/Trip Video.mp4", fs::file_time_type::clock::now() + std::chrono::hours(1));
  Json t = open_file_smart({.name = "trip"}, env);
  ASSERT_TRUE(t["success"]) << t;
  EXPECT_EQ(fakes.catalog->opened, std::vector<std::string>{(home() / "Downloads/x/Trip Video.mp4").string()});
  EXPECT_EQ(t["message"], "Playing Trip Video.mp4 in its default app.");
}

TEST_F(OpenFile, ProgramsOpenOnlyFromTheirExactPath) {
  const fs::path tool = put("Downloads/setup_tool.exe");
  Json fuzzy = open_file_smart({.name = "setup tool"}, env);
  EXPECT_FALSE(fuzzy["success"]);
  EXPECT_EQ(fuzzy["error"], "setup_tool.exe is a program or script; I only start those when you give me their exact path.");
  EXPECT_FALSE(open_file_smart({.path = "setup_tool.exe"}, env)["success"]);  // found by name, not given
  EXPECT_TRUE(fakes.catalog->opened.empty());
  Json exact = open_file_smart({.path = tool.string()}, env);
  ASSERT_TRUE(exact["success"]) << exact;
  EXPECT_EQ(fakes.catalog->opened, std::vector<std::string>{tool.string()});
}

TEST_F(OpenFile, NamedPlayerOnAChosenScreen) {
  const std::string vlc = "%ProgramFiles%\\VideoLAN\\VLC\\vlc.exe";
  fakes.catalog->files = {vlc, "%ProgramFiles(x86)%\\MPC-HC\\mpc-hc.exe"};
  fakes.windows->windows = {{5, "Other", 1, true, false}, {7, "movie - VLC media player", 4242, true, false}};
  const fs::path movie = put("Videos/movie.mkv");
  put("Videos/movie notes.txt");
  Json r = open_file_smart({.name = "movie", .app = "VLC media player", .monitor = 2, .fullscreen = true}, env);
  ASSERT_TRUE(r["success"]) << r;
  EXPECT_EQ(r["message"], "Playing movie.mkv in VLC on screen 2.");
  ASSERT_EQ(runner->starts().size(), 1u);
  EXPECT_EQ(runner->starts()[0].argv, (std::vector<std::string>{vlc, "--fullscreen", movie.string()}));
  EXPECT_EQ(fakes.windows->calls, (std::vector<std::string>{"place 7 1960 40 1200 944", "maximize 7", "front 7"}));

  Json mpc = open_file_smart({.name = "movie", .app = "mpc", .monitor = 3, .fullscreen = true}, env);
  EXPECT_EQ(runner->starts()[1].argv, (std::vector<std::string>{"%ProgramFiles(x86)%\\MPC-HC\\mpc-hc.exe", movie.string()}));
  EXPECT_EQ(mpc["message"], "Playing movie.mkv in mpc-hc (There's no screen 3; this PC has 2.).");

  fakes.windows->windows.clear();
  const double before = clock.monotonic();
  Json lost = open_file_smart({.path = movie.string(), .monitor = 1}, env);
  EXPECT_EQ(lost["message"], "Playing movie.mkv in its default app (I couldn't find its window to move it to screen 1).");
  EXPECT_GE(clock.monotonic() - before, 8.3);
  EXPECT_LT(clock.monotonic() - before, 9.0);

  EXPECT_EQ(open_file_smart({.name = "movie", .app = "no-such-player-zz"}, env)["error"],
            "I couldn't find no-such-player-zz on this PC.");
  EXPECT_EQ(open_file_smart({}, env)["error"], "Which file should I open?");
}

TEST_F(OpenFile, PathsFoldersAndMissingPlaces) {
  fs::create_directories(home() / "Documents" / "Work");
  Json folder = open_file_smart({.path = "docs\\Work"}, env);
  EXPECT_EQ(folder["message"], "Opened the Work folder.");
  put("Downloads/Budget.xlsx");
  // A known folder that holds nothing there: the last component is searched.
  Json found = open_file_smart({.path = "downloads\\old\\budget.xlsx"}, env);
  ASSERT_TRUE(found["success"]) << found;
  EXPECT_EQ(found["path"], (home() / "Downloads" / "Budget.xlsx").string());
  EXPECT_EQ(found["message"], "Opened Budget.xlsx in its default app.");

  // Without window control there is no window to wait for.
  fakes.windows->is_available = false;
  Json unplaced = open_file_smart({.name = "budget", .monitor = 2}, env);
  EXPECT_EQ(unplaced["message"], "Opened Budget.xlsx in its default app (Window control isn't available on this system.).");
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(OpenFile, MonitorsAndMovingWindows) {
  fake::FakeScreen three({{-1280, 0, 1280, 1024}, {0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}, 1);
  env.screen = &three;
  auto m = monitors(env);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_TRUE(m[0].primary);
  EXPECT_EQ(m[1].work.left, -1280);
  EXPECT_EQ(m[2].work.left, 1920);

  fakes.windows->windows = {{3, "hidden notepad", 1, false, false}, {4, "Untitled - Notepad", 2, true, false}};
  Json moved = move_window("notepad", 2, env);
  EXPECT_EQ(moved["message"], "Moved notepad to screen 2.");
  EXPECT_EQ(fakes.windows->calls.front(), "place 4 -1240 40 1200 944");
  EXPECT_EQ(move_window("excel", 2, env)["error"], "No open window matches 'excel'.");
  EXPECT_EQ(move_window("notepad", 4, env)["error"], "There's no screen 4; this PC has 3.");
  fakes.windows->is_available = false;
  EXPECT_EQ(move_window("notepad", 1, env)["error"], "Window control isn't available on this system.");
}

}  // namespace
