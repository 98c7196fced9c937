#include "skills/updater_skill.h"

#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/text.h"
#include "base/utf8.h"
#include "config.h"
#include "skills/updater_hub.h"
#include "support/scoped_setting.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"

using namespace pelbo;
using namespace pelbo::updater_skill;
using pelbo::testing::RestAnswer;
using pelbo::testing::ScopedSetting;
using pelbo::testing::TempDir;
using pelbo::testing::TestHub;

namespace {

// The hub answers the release query with one fixed answer.
struct ReleaseHub {
  TestHub hub;
  ScopedSetting version{"PELBO_PC_VERSION", "3.3.0"};
  ReleaseHub() {
    set_hub_source([this] { return std::pair<std::string, std::string>(hub.http_url(), "device-key"); });
  }
  ~ReleaseHub() { set_hub_source({}); }
  void answer(int status, std::string body) {
    hub.set_rest_handler([status, body](const pelbo::testing::RecordedRequest&) {
      RestAnswer a;
      a.status = status;
      a.body = body;
      return a;
    });
  }
};

}  // namespace

TEST(UpdateCheck, HubFailuresGiveTheirSentences) {
  ReleaseHub h;
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {401, "{}", "The hub didn't accept this PC's key, so I couldn't look for updates."},
      {403, "{}", "The hub didn't accept this PC's key, so I couldn't look for updates."},
      {404, "{}", "This Pelbo hub doesn't offer app updates yet."},
      {500, R"({"success":true,"version":"9.0"})", "The hub couldn't tell me what the latest version is right now."},
      {200, "[1,2]", "The hub couldn't tell me what the latest version is right now."},
      {200, "not json", "The hub couldn't tell me what the latest version is right now."},
      {200, R"({"success":false,"error":"Catalogue offline"})", "Catalogue offline"},
      {200, R"({"success":false,"message":"Later"})", "Later"},
      {200, R"({"success":false})", "The hub has no release to offer yet."},
      {200, R"({"success":true,"version":"  "})", "The hub has no release to offer yet."},
      {200, R"({"version":"9.0"})", "Couldn't check for updates."},  // a version without success true
  };
  for (const auto& c : cases) {
    h.answer(c.status, c.body);
    Json r = pc_update_check(Json::object());
    EXPECT_EQ(r, (Json{{"success", false}, {"current", "3.3.0"}, {"error", c.error}})) << c.status << " " << c.body;
  }
  Json long_error = {{"success", false}, {"error", std::string(300, 'e')}};
  h.answer(200, long_error.dump());
  const Json cut = fetch_latest();
  EXPECT_EQ(text(member(cut, "error")).size(), 199u + std::string("…").size());

  auto requests = h.hub.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/v1/update/latest?platform=windows");
  EXPECT_EQ(requests[0].headers["authorization"], "Bearer device-key");
}

TEST(UpdateCheck, NoHubAndNoAnswer) {
  ScopedSetting version("PELBO_PC_VERSION", "3.3.0");
  set_hub_source([] { return std::pair<std::string, std::string>("http://127.0.0.1:9", "key"); });
  const Json unreachable = fetch_latest();
  EXPECT_EQ(member(unreachable, "error"), "I couldn't reach the Pelbo hub to look for updates.");
  set_hub_source({});
  ScopedSetting token("PELBO_REMOTE_TOKEN", "");
  std::string saved = config::TOKEN();
  config::config().set_token("");
  const Json unpaired = fetch_latest();
  EXPECT_EQ(member(unpaired, "error"), "This PC isn't connected to a Pelbo hub yet, so I can't look for updates.");
  config::config().set_token(saved);
}

TEST(UpdateCheck, VersionsCompareByTheirNumbers) {
  ReleaseHub h;
  h.answer(200, R"({"success":true,"version":" v3.3 ","notes":"fixes","size":123,"published_at":"2026-12-01"})");
  Json same = pc_update_check(Json::object());
  EXPECT_EQ(same, (Json{{"success", true},
                        {"current", "3.3.0"},
                        {"latest", "3.3"},
                        {"update_available", false},
                        {"notes", "fixes"},
                        {"size", 123},
                        {"published_at", "2026-12-01"},
                        {"message", "Pelbo PC 3.3.0 is up to date."}}));

  // A newer one from a source-tree run: available, but this copy can't install it.
  h.answer(200, R"({"success":true,"version":"V3.4.1","notes":")" + std::string(900, 'n') + R"("})");
  ProgramPaths saved = program_paths();
  ProgramPaths paths = saved;
  paths.packaged = false;
  set_program_paths(paths);
  Json newer = pc_update_check(Json::object());
  set_program_paths(saved);
  EXPECT_EQ(newer["latest"], "3.4.1");
  EXPECT_EQ(newer["update_available"], true);
  EXPECT_EQ(newer["can_install"], false);
  EXPECT_TRUE(text(newer["install_problem"]).starts_with("This copy of Pelbo PC runs from source code"));
  EXPECT_EQ(newer["message"], "Pelbo PC 3.4.1 is available (this PC has 3.3.0).");
  EXPECT_EQ(utf8::length(text(newer["notes"])), 800u);
  EXPECT_FALSE(newer.contains("update_in_progress"));

  set_apply_progress({"downloading", "Downloading Pelbo PC 3.4.1", "3.4.1", 40});
  Json busy = pc_update_check(Json::object());
  set_apply_progress({});
  EXPECT_EQ(busy["update_in_progress"],
            (Json{{"state", "downloading"}, {"message", "Downloading Pelbo PC 3.4.1"}, {"version", "3.4.1"}, {"percent", 40}}));
  EXPECT_EQ(apply_progress().state, "idle");
}

TEST(UpdateCheck, InstallProblems) {
  TempDir dir;
  std::filesystem::path good = dir / "Pelbo PC";
  dir.write("Pelbo PC/ZavirOV.exe", "exe");
  dir.write("Downloads/ZavirOV.exe", "exe");
  dir.write("A very long folder name that goes on and on and on/ZavirOV.exe", "exe");
  std::vector<std::filesystem::path> probed;
  bool writable_self = true, writable_parent = true;
  set_write_probe([&](const std::filesystem::path& folder) {
    probed.push_back(folder);
    return folder.filename() == "Pelbo PC" ? writable_self : writable_parent;
  });
  EXPECT_EQ(install_problem(good), "");
  EXPECT_EQ(probed.size(), 2u);
  EXPECT_EQ(install_problem(dir / "empty-pelbo"), "I can't find ZavirOV.exe in the install folder.");
  EXPECT_EQ(install_problem(dir / "Downloads"),
            "Pelbo PC is running from a folder called 'Downloads' that isn't its own, and an update replaces the whole "
            "folder. Put Pelbo PC in a folder of its own (such as 'Pelbo PC'), or run the new installer yourself.");
  EXPECT_NE(install_problem(dir / "A very long folder name that goes on and on and on").find("'A very long folder name that goes on and' "),
            std::string::npos);
  writable_parent = false;
  EXPECT_EQ(install_problem(good),
            "I don't have permission to change the folder that contains it, so I can't update Pelbo PC there. Install "
            "it in your user folder, or run the new installer yourself.");
  writable_self = false;
  EXPECT_EQ(install_problem(good),
            "I don't have permission to change the Pelbo PC folder, so I can't update Pelbo PC there. Install it in your "
            "user folder, or run the new installer yourself.");
  set_write_probe({});
  EXPECT_EQ(install_problem(good), "");  // the real probe, which leaves nothing behind
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(good), {}), 1);
}

TEST(UpdateCheck, ReleaseInfoAndDigests) {
  ScopedSetting repo("PELBO_UPDATE_REPO", "pelbo/pc");
  const std::string url = "https://github.com/pelbo/pc/releases/download/v3.4.0/ZavirOV-windows.zip";
  std::string digest(64, 'a');
  Json info = {{"success", true}, {"version", "v3.4.0"}, {"url", " " + url + " "}, {"sha256", "SHA256:" + std::string(64, 'A')}, {"size", 10000000}};
  ReleaseCheck r = check_release_info(info);
  EXPECT_EQ(r.version, "3.4.0");
  EXPECT_EQ(r.url, url);
  EXPECT_EQ(r.sha256, digest);
  EXPECT_EQ(r.cap, 11548576);
  info.erase("size");
  EXPECT_EQ(check_release_info(info).cap, MAX_DOWNLOAD);
  info["size"] = "big";
  EXPECT_EQ(check_release_info(info).cap, MAX_DOWNLOAD);
  for (Json huge : {Json(900000000), Json(18446744073709551615ull), Json(1e300), Json(-5), Json(-1e300)}) {
    Json j = info;
    j["size"] = huge;
    EXPECT_EQ(check_release_info(j).cap, MAX_DOWNLOAD) << huge;
  }

  auto refusal = [&](Json changed) {
    try {
      check_release_info(changed);
    } catch (const UpdateError& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  for (const char* bad : {"3.4.x", "", "1.2.3.4.5", "3..4", "latest"}) {
    Json j = info;
    j["version"] = bad;
    EXPECT_EQ(refusal(j), "The hub gave me a version number I don't understand.") << bad;
  }
  Json j = info;
  j["url"] = "  ";
  EXPECT_EQ(refusal(j), "The hub has no Windows download for this release yet.");
  j = info;
  j["url"] = "http://github.com/pelbo/pc/releases/download/v3.4.0/ZavirOV-windows.zip";
  EXPECT_EQ(refusal(j), "Updates must be downloaded over https, so I won't use that address.");
  j = info;
  j["sha256"] = std::string(63, 'a');
  EXPECT_EQ(refusal(j), "The hub didn't give a checksum for this download, so I can't check it's genuine.");

  EXPECT_EQ(normalise_sha256("  sha256:" + std::string(64, 'F') + "\n"), std::string(64, 'f'));
  EXPECT_EQ(normalise_sha256(std::string(64, 'g')), "");
  EXPECT_EQ(normalise_sha256(std::string(65, 'a')), "");
}

TEST(UpdateCheck, TheSkillTableHoldsTheCheckAndTheInstall) {
  auto table = SKILLS();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].first, "pc_update_check");
  EXPECT_EQ(table[1].first, "pc_update_apply");
}
