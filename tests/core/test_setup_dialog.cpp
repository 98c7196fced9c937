#include <gtest/gtest.h>

#include "base/files.h"
#include "base/paths.h"
#include "setup_dialog.h"
#include "support/temp_dir.h"

using namespace pelbo;
using namespace pelbo::setup_dialog;
using pelbo::testing::TempDir;

TEST(SetupDialog, HubAddresses) {
  struct Case {
    std::string typed;
    std::optional<std::string> base;
  } cases[] = {
      {"hub.example.com/", "https://hub.example.com"},
      {"  Hub.Example.com  ", "https://Hub.Example.com"},
      {"192.168.1.20:8000", "http://192.168.1.20:8000"},
      {"172.16.0.5:8000", "http://172.16.0.5:8000"},
      {"172.32.0.5", "https://172.32.0.5"},  // outside the local network
      {"localhost:8000", "http://localhost:8000"},
      {"10.0.0.2", "http://10.0.0.2"},
      {"wss://hub.example.com/ws/devices", "https://hub.example.com"},
      {"WS://127.0.0.1:8000/ws/devices", "http://127.0.0.1:8000"},
      {"https://hub.example.com/pelbo/dashboard/", "https://hub.example.com/pelbo"},
      {"HTTPS://hub.example.com:8443", "https://hub.example.com:8443"},
      {"hubword", std::nullopt},
      {"hub example.com", std::nullopt},
      {"", std::nullopt},
      {"   /", std::nullopt},
      // Plain http only on this machine and the local network.
      {"http://hub.example.com", std::nullopt},
      {"ws://hub.example.com/ws/devices", std::nullopt},
      {"http://192.168.0.9:8000/", "http://192.168.0.9:8000"},
      {"https://user@hub.example.com", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_hub(c.typed), c.base) << c.typed;
  EXPECT_EQ(ws_url("https://hub.example.com/pelbo"), "wss://hub.example.com/pelbo/ws/devices");
  EXPECT_EQ(ws_url("http://127.0.0.1:8000"), "ws://127.0.0.1:8000/ws/devices");
}

TEST(SetupDialog, SavingReplacesTheTwoKeysAndKeepsTheRest) {
  TempDir dir;
  auto a = dir.write("data/.env",
                     "# my settings\n  PELBO_REMOTE_TOKEN = old-key-0123456789abcdef\n#PELBO_REMOTE_TOKEN=commented\n"
                     "PELBO_PC_NAME=Box\nPELBO_SERVER_URL=ws://old/ws/devices\n");
  auto b = dir / "package/sub/.env";  // missing, with its folder
  auto blocked = dir.write("blocker", "a file") / "x" / ".env";  // its folder can't be made
  EXPECT_EQ(save_settings("https://hub.example.com", "new-key-0123456789abcdef", {blocked, a, b}), 2);
  std::string text = read_file(a).value();
  EXPECT_EQ(text.find("old-key"), std::string::npos);
  EXPECT_NE(text.find("# my settings\n"), std::string::npos);
  EXPECT_NE(text.find("#PELBO_REMOTE_TOKEN=commented\n"), std::string::npos);
  EXPECT_NE(text.find("PELBO_PC_NAME=Box\n"), std::string::npos);
  EXPECT_NE(text.find("PELBO_SERVER_URL='wss://hub.example.com/ws/devices'\n"), std::string::npos);
  EXPECT_NE(text.find("PELBO_REMOTE_TOKEN='new-key-0123456789abcdef'\n"), std::string::npos);
  EXPECT_EQ(read_file(b).value(),
            "PELBO_SERVER_URL='wss://hub.example.com/ws/devices'\nPELBO_REMOTE_TOKEN='new-key-0123456789abcdef'\n");
  EXPECT_EQ(save_settings("https://hub.example.com", "k", {blocked}), 0);
}

TEST(SetupDialog, TheFileBesideTheProgramOnlyWhenItExists) {
  TempDir dir;
  ProgramPaths saved = program_paths();
  ProgramPaths p = saved;
  p.exe_dir = dir / "exe";
  p.package_dir = dir / "pkg";
  p.data_dir = dir / "data";
  p.packaged = true;
  set_program_paths(p);
  auto targets = env_targets();
  EXPECT_EQ(std::count(targets.begin(), targets.end(), dir / "exe" / ".env"), 0);
  dir.write("exe/.env", "PELBO_REMOTE_TOKEN=stale\n");
  targets = env_targets();
  EXPECT_EQ(std::count(targets.begin(), targets.end(), dir / "exe" / ".env"), 1);
  EXPECT_EQ(std::count(targets.begin(), targets.end(), dir / "pkg" / ".env"), 1);
  set_program_paths(saved);
}

TEST(SetupDialog, OpeningALinkLogsItWithoutItsQuery) {
  ::testing::internal::CaptureStdout();
  std::vector<std::string> opened;
  std::vector<OpenRoute> routes{
      {"shell", [&](const std::string&) -> bool { throw std::runtime_error("no shell"); }},
      {"browser", [&](const std::string&) { return false; }},
      {"explorer", [&](const std::string& u) { opened.push_back(u); return true; }},
  };
  const std::string url = "https://hub.example.com/pair?code=K7Q&secret=s3cr3t";
  EXPECT_TRUE(open_url(url, routes));
  const std::string all = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(opened, std::vector<std::string>{url});
  EXPECT_NE(all.find("[Setup] the shell route failed to open https://hub.example.com/pair (no shell)"), std::string::npos) << all;
  EXPECT_NE(all.find("[Setup] the browser route refused to open https://hub.example.com/pair"), std::string::npos);
  EXPECT_NE(all.find("[Setup] opened https://hub.example.com/pair with the explorer route"), std::string::npos);
  EXPECT_EQ(all.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(all.find("K7Q"), std::string::npos);
  EXPECT_FALSE(open_url(url, {{"shell", [](const std::string&) { return false; }}}));
}
