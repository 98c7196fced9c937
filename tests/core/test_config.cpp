#include <gtest/gtest.h>

#include <fstream>

#include "config.h"
#include "support/temp_dir.h"

using namespace pelbo;
using pelbo::testing::ScopedEnv;
using pelbo::testing::TempDir;

namespace {

// A packaged install on a real temporary tree: the program unpacked into
// root/app, LOCALAPPDATA and the home folder pointed into the tree.
struct Install {
  TempDir dir;
  ScopedEnv env;
  ProgramPaths paths;

  Install() {
    env.set("LOCALAPPDATA", (dir / "local").string());
    env.set("HOME", (dir / "home").string());
    paths = compute_program_paths(dir / "root/app/ZavirOV.exe");
  }
  // The same files laid out as a build tree: the package folder src/pc_client
  // and the project root src.
  void as_build_tree() {
    paths.packaged = false;
    paths.package_dir = dir / "src/pc_client";
    paths.root_dir = dir / "src";
    paths.exe_dir = dir / "src/build/pc_client";
  }
  void file(const std::filesystem::path& folder, const std::string& text) const {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / ".env") << text;
  }
  std::filesystem::path package() const { return paths.package_dir; }
  std::filesystem::path user() const { return paths.data_dir; }
  config::Config load(config::EnvMap env = {}, std::string host = "My PC") const {
    return config::Config(paths, std::move(env), std::move(host));
  }
};

}  // namespace

TEST(Config, DataFolderFollowsLocalAppDataThenHome) {
  TempDir dir;
  ScopedEnv env("HOME", (dir / "home").string());
  env.set("LOCALAPPDATA", (dir / "local").string());
  EXPECT_EQ(data_dir_from_env(), dir / "local/ZavirOV");
  env.set("LOCALAPPDATA", "");
  EXPECT_EQ(data_dir_from_env(), dir / "home/ZavirOV");
  env.set("LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(data_dir_from_env(), dir / "home/ZavirOV");
}

TEST(Config, OrderOfTheEnvFiles) {
  Install in;
  in.file(in.package(),
          "PELBO_SERVER_URL=wss://package/ws/devices\nPELBO_PC_NAME=FromPackage\n"
          "PELBO_REMOTE_TOKEN=package-key-0123456789\n");
  in.file(in.user(), "PELBO_SERVER_URL=wss://user/ws/devices\nPELBO_SPEAK_REMINDERS=no\nPELBO_HEARTBEAT_SEC=3\n");

  // The process environment beats every file; among files the first wins.
  auto c = in.load({{"PELBO_SERVER_URL", "wss://process/ws/devices"}});
  auto s = c.settings();
  EXPECT_EQ(s.server_url, "wss://process/ws/devices");
  EXPECT_EQ(s.device_name, "FromPackage");
  EXPECT_EQ(s.heartbeat_interval_sec, 3.0);
  EXPECT_FALSE(s.speak_reminders);
  EXPECT_EQ(s.user_env, in.user() / ".env");
  EXPECT_EQ(c.env("PELBO_SPEAK_REMINDERS"), "no");

  auto from_files = c.keys_from_files();
  EXPECT_EQ(from_files.count("PELBO_SERVER_URL"), 0u);  // the process already had it
  EXPECT_EQ(from_files["PELBO_PC_NAME"], "FromPackage");

  // In a build tree the package folder comes before the project root.
  in.as_build_tree();
  in.file(in.package(), "PELBO_PC_NAME=FromPackage\nPELBO_REMOTE_TOKEN=package-key-0123456789\n");
  in.file(in.paths.root_dir, "PELBO_PC_NAME=FromRoot\nPELBO_HEARTBEAT_SEC=5\n");
  EXPECT_EQ(config::env_files(in.paths), (std::vector<std::filesystem::path>{
                                             in.package() / ".env", in.paths.root_dir / ".env", in.user() / ".env"}));
  s = in.load().settings();
  EXPECT_EQ(s.device_name, "FromPackage");
  EXPECT_EQ(s.heartbeat_interval_sec, 5.0);
}

// A zip unpacked in Downloads: a stray Downloads/.env is not the program's.
TEST(Config, APackagedProgramReadsNothingAboveItsFolder) {
  Install in;
  EXPECT_TRUE(in.paths.packaged);
  EXPECT_EQ(in.paths.package_dir, in.paths.exe_dir);
  EXPECT_EQ(in.paths.root_dir, in.paths.exe_dir);
  EXPECT_EQ(config::env_files(in.paths),
            (std::vector<std::filesystem::path>{in.package() / ".env", in.user() / ".env"}));

  in.file(in.dir / "root", "PELBO_SERVER_URL=wss://stray/ws/devices\nPELBO_REMOTE_TOKEN=stray-key-0123456789abc\n");
  in.file(in.dir.path(), "PELBO_PC_NAME=Stray\n");
  // Neither with the user's own file, nor with no file at all in the places.
  in.file(in.user(), "PELBO_REMOTE_TOKEN=user-key-0123456789abc\n");
  auto s = in.load().settings();
  EXPECT_EQ(s.server_url, config::DEFAULT_SERVER_URL);
  EXPECT_EQ(s.token, "user-key-0123456789abc");
  std::filesystem::remove(in.user() / ".env");
  s = in.load().settings();
  EXPECT_EQ(s.server_url, config::DEFAULT_SERVER_URL);
  EXPECT_EQ(s.token, "");
  EXPECT_EQ(s.device_name, "My PC");
}

TEST(Config, DeviceKeyFromPackageUnlessEmptyThere) {
  const std::string pkg_key = "package-key-0123456789";
  const std::string user_key = "user-key-0123456789abc";
  struct Case {
    std::string package_line, expected;
  } cases[] = {
      {"PELBO_REMOTE_TOKEN=" + pkg_key, pkg_key},
      {"PELBO_REMOTE_TOKEN=", user_key},
      {"PELBO_REMOTE_TOKEN='   '", user_key},
      {"", user_key},
  };
  for (const auto& c : cases) {
    Install in;
    in.file(in.package(), c.package_line + "\n");
    in.file(in.user(), "PELBO_REMOTE_TOKEN=" + user_key + "\nPELBO_SERVER_URL=wss://user/ws/devices\n");
    auto s = in.load().settings();
    EXPECT_EQ(s.token, c.expected) << c.package_line;
  }
  // With no key anywhere but the user file, the user file also overrides the
  // process environment's other keys.
  Install in;
  in.file(in.user(), "PELBO_REMOTE_TOKEN=" + user_key + "\nPELBO_PC_NAME=UserName\n");
  auto s = in.load({{"PELBO_REMOTE_TOKEN", " "}, {"PELBO_PC_NAME", "Process"}}).settings();
  EXPECT_EQ(s.token, user_key);
  EXPECT_EQ(s.device_name, "UserName");
}

TEST(Config, ReloadLetsThePackageFileWin) {
  Install in;
  in.file(in.user(), "PELBO_REMOTE_TOKEN=user-key-0123456789abc\n");
  auto c = in.load({{"PELBO_RELAY_URL", "ws://old/ws/pc"}});
  EXPECT_EQ(c.server_url(), "ws://old/ws/devices");
  in.file(in.user(), "PELBO_REMOTE_TOKEN=user-new-0123456789abc\nPELBO_SERVER_URL=wss://u/ws/devices\n");
  in.file(in.package(), "PELBO_REMOTE_TOKEN=package-new-0123456789\nPELBO_PC_NAME=Changed\n");
  c.reload();
  EXPECT_EQ(c.token(), "package-new-0123456789");
  EXPECT_EQ(c.server_url(), "wss://u/ws/devices");
  EXPECT_EQ(c.settings().device_name, "My PC");  // only the key and address refresh

  // Without PELBO_SERVER_URL the reload gives the default, not the older key.
  Install bare;
  auto b = bare.load({{"PELBO_RELAY_URL", "ws://old/ws/pc"}});
  b.reload();
  EXPECT_EQ(b.server_url(), config::DEFAULT_SERVER_URL);
}

TEST(Config, ValueRules) {
  struct Case {
    config::EnvMap env;
    std::string host;
    std::function<void(const config::Settings&)> check;
  } cases[] = {
      {{{"PELBO_RELAY_URL", "wss://hub.example/ws/pc"}}, "h",
       [](auto& s) { EXPECT_EQ(s.server_url, "wss://hub.example/ws/devices"); }},
      {{{"PELBO_RELAY_URL", "wss://a/ws/pc"}, {"PELBO_SERVER_URL", "wss://b/ws/devices"}}, "h",
       [](auto& s) { EXPECT_EQ(s.server_url, "wss://b/ws/devices"); }},
      {{}, "h", [](auto& s) { EXPECT_EQ(s.server_url, "ws://127.0.0.1:8000/ws/devices"); }},
      {{{"PELBO_HEARTBEAT_SEC", "0.5"}}, "h", [](auto& s) { EXPECT_EQ(s.heartbeat_interval_sec, 1.0); }},
      {{{"PELBO_HEARTBEAT_SEC", "1.5"}}, "h", [](auto& s) { EXPECT_EQ(s.heartbeat_interval_sec, 1.5); }},
      {{{"PELBO_HEARTBEAT_SEC", "fast"}}, "h", [](auto& s) { EXPECT_EQ(s.heartbeat_interval_sec, 2.0); }},
      {{{"PELBO_SPEAK_REMINDERS", "  Off "}}, "h", [](auto& s) { EXPECT_FALSE(s.speak_reminders); }},
      {{{"PELBO_SPEAK_REMINDERS", "maybe"}}, "h", [](auto& s) { EXPECT_TRUE(s.speak_reminders); }},
      {{}, "My PC", [](auto& s) {
         EXPECT_EQ(s.device_id, "pc_my_pc");
         EXPECT_EQ(s.device_name, "My PC");
       }},
      {{{"PELBO_PC_NAME", ""}}, "Desk", [](auto& s) { EXPECT_EQ(s.device_name, ""); }},
  };
  for (auto& c : cases) {
    Install in;
    std::vector<std::string> warnings;
    config::Config cfg(in.paths, c.env, c.host, [&](const std::string& w) { warnings.push_back(w); });
    c.check(cfg.settings());
    if (c.env.count("PELBO_HEARTBEAT_SEC") && c.env["PELBO_HEARTBEAT_SEC"] == "fast") {
      ASSERT_EQ(warnings.size(), 1u);
    }
  }
}

TEST(Config, SignedInNeedsTwentyCharactersAfterTrimming) {
  EXPECT_FALSE(config::token_present(std::string(19, 'k')));
  EXPECT_FALSE(config::token_present(std::string(20, ' ')));
  EXPECT_FALSE(config::token_present("  " + std::string(19, 'k') + "  "));
  EXPECT_TRUE(config::token_present(std::string(20, 'k')));
}

TEST(Config, DefaultSearchStartsAtTheProgramNotTheWorkingFolder) {
  Install in;
  in.as_build_tree();
  // No file in the four places. One above the program folder is found; one
  // in the working folder is not.
  TempDir cwd;
  cwd.write(".env", "PELBO_REMOTE_TOKEN=stray-key-0123456789abc\n");
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  auto s = in.load().settings();
  EXPECT_EQ(s.token, "");
  in.file(in.dir / "src/build", "PELBO_PC_NAME=Found\n");  // above the program
  EXPECT_EQ(in.load().settings().device_name, "Found");
  std::filesystem::current_path(old);
}
