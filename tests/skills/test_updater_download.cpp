#include "skills/updater_download.h"

#include <gtest/gtest.h>
#include <zip.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "config.h"
#include "skills/updater_skill.h"
#include "support/fake_clock.h"
#include "support/scoped_setting.h"
#include "support/temp_dir.h"
#include "support/github_standin.h"
#include "support/test_hub.h"
#include "version.h"

using namespace pelbo;
using namespace pelbo::updater_skill;
using pelbo::testing::GitHubStandIn;
using pelbo::testing::RecordedRequest;
using pelbo::testing::RestAnswer;
using pelbo::testing::ScopedSetting;
using pelbo::testing::TempDir;
using pelbo::testing::TestHub;

namespace {

namespace fs = std::filesystem;

const std::string REPO_PATH = "/pelbo/pc/releases/download/v3.4.0/ZavirOV-windows.zip";

std::string refusal(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const UpdateError& e) {
    return e.what();
  }
  return "accepted";
}

std::string url_refusal(const std::string& url, bool first) {
  return refusal([&] { check_download_url(url, first); });
}

// A real zip of a few files, made with libzip.
std::string make_zip(const fs::path& file) {
  int error = 0;
  zip_t* z = zip_open(path_utf8(file).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(z, nullptr);
  static const std::string exe = [] {
    std::string bytes(200000, 0);
    unsigned state = 12345;
    for (char& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    return bytes;
  }();
  static const std::string readme = "Pelbo PC\n";
  zip_file_add(z, "Pelbo PC/ZavirOV.exe", zip_source_buffer(z, exe.data(), exe.size(), 0), ZIP_FL_ENC_UTF_8);
  zip_file_add(z, "Pelbo PC/README.txt", zip_source_buffer(z, readme.data(), readme.size(), 0), ZIP_FL_ENC_UTF_8);
  EXPECT_EQ(zip_close(z), 0);
  return read_file(file).value_or("");
}

}  // namespace

TEST(DownloadAddress, FirstAddressesAndHops) {
  ScopedSetting repo("PELBO_UPDATE_REPO", " /Pelbo/PC/ ");
  const std::string not_ours =
      "That download isn't from Pelbo's own releases (Pelbo/PC), so I won't use it. If you run your own fork, set "
      "PELBO_UPDATE_REPO to its name on this PC.";
  const std::string untrusted = "The download address isn't one I trust, so I won't use it.";
  struct Case {
    std::string url;
    bool first;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"https://github.com" + REPO_PATH, true, "accepted"},
      {"  https://GitHub.com:443" + REPO_PATH + " ", true, "accepted"},
      {"https://github.com/pelbo/%50C/releases/download/v3.4.0/ZavirOV-windows.ZIP", true, "accepted"},
      {"https://github.com:8443" + REPO_PATH, true, untrusted},
      {"https://user@github.com" + REPO_PATH, true, untrusted},
      {"https://user:pw@github.com" + REPO_PATH, true, untrusted},
      {"https://github.com:99999" + REPO_PATH, true, "The hub gave me a download address that isn't valid."},
      {"not an address", true, "The hub gave me a download address that isn't valid."},
      {"http://github.com" + REPO_PATH, true, "Updates must be downloaded over https, so I won't use that address."},
      {"ftp://github.com" + REPO_PATH, false, "Updates must be downloaded over https, so I won't use that address."},
      {"https://example.com" + REPO_PATH, false,
       "Updates may only come from GitHub's release downloads, so I won't use that address."},
      {"https://objects.githubusercontent.com" + REPO_PATH, true,
       "The download has to start at this project's GitHub releases, so I won't use that address."},
      {"https://objects.githubusercontent.com/x/y?sig=1", false, "accepted"},
      {"https://release-assets.githubusercontent.com/x", false, "accepted"},
      {"https://github.com/other/repo/releases/download/v1/a.zip", true, not_ours},
      {"https://github.com/pelbo/pc/releases/download/../../../x/y/releases/download/v1/a.zip", true, not_ours},
      {"https://github.com/pelbo/pc/releases/download/%2e%2e/%2E%2E/%2e%2e/x/y/releases/download/v1/a.zip", true, not_ours},
      {"https://github.com/pelbo/pc/releases/download/./v1/a.zip", true, not_ours},
      {"https://github.com/pelbo/pc/releases/download/v1%2F..%2F..%2Fa.zip", true, not_ours},
      {"https://github.com/pelbo/pc/releases/download/v1%5ca.zip", true, not_ours},
      {"https://github.com/pelbo/pc/releases/download/v1\\a.zip", true, not_ours},
      {"https://github.com/pelbo/pc/releases/download/v3.4.0/ZavirOV-windows.exe", true,
       "The download isn't a zip file, so I won't use it."},
  };
  for (const auto& c : cases) EXPECT_EQ(url_refusal(c.url, c.first), c.answer) << c.url;
}

TEST(DownloadAddress, NoRepositoryRefusesEveryFirstAddress) {
  ScopedSetting repo("PELBO_UPDATE_REPO", "");
  if (DEFAULT_REPO().empty()) {
    EXPECT_EQ(url_refusal("https://github.com" + REPO_PATH, true),
              "I don't know which GitHub repository Pelbo's releases come from, so I won't use that download. Set "
              "PELBO_UPDATE_REPO to the repository's owner/name on this PC.");
  }
  EXPECT_EQ(url_refusal("https://objects.githubusercontent.com/x", false), "accepted");
}

TEST(Download, RedirectToStorageArrivesVerified) {
  GitHubStandIn gh;
  std::string zip = make_zip(gh.dir / "made.zip");
  ASSERT_GT(zip.size(), 1000u);
  gh.redirect_to("https://objects.githubusercontent.com/store/asset?sig=abc");
  gh.serve(gh.storage, zip);
  std::vector<std::pair<long long, long long>> steps;
  std::string digest = _download_file("https://github.com" + REPO_PATH, gh.target(), 1 << 20,
                                      [&](long long done, long long total) { steps.emplace_back(done, total); });

  ProcessResult sum = process_runner().run({.argv = {"sha256sum", path_utf8(gh.dir / "made.zip")}});
  ASSERT_TRUE(sum.started) << sum.error;
  EXPECT_EQ(digest, sum.out.substr(0, 64));
  EXPECT_EQ(read_file(gh.target()), zip);
  EXPECT_FALSE(fs::exists(fs::path(gh.target()) += ".part"));
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), (std::pair<long long, long long>(zip.size(), zip.size())));

  // Each host saw one plain request: the agent's name and nothing that identifies the user.
  for (TestHub* hub : {&gh.github, &gh.storage}) {
    auto requests = hub->requests();
    ASSERT_EQ(requests.size(), 1u);
    std::map<std::string, std::string> headers = requests[0].headers;
    headers.erase("host");
    EXPECT_EQ(headers, (std::map<std::string, std::string>{{"user-agent", "ZavirOV/" + version::current_version()}}));
  }
  EXPECT_EQ(gh.github.requests()[0].target, REPO_PATH);
  EXPECT_EQ(gh.storage.requests()[0].target, "/store/asset?sig=abc");

  // A second download over the first replaces it.
  std::string again = _download_file("https://github.com" + REPO_PATH, gh.target(), 1 << 20);
  EXPECT_EQ(again, digest);
}

TEST(Download, LargeBodyComesInWholeChunks) {
  GitHubStandIn gh;
  std::string body(2500000, 'z');
  gh.serve(gh.github, body, true);
  std::vector<long long> done;
  _download_file("https://github.com" + REPO_PATH, gh.target(), 3000000,
                 [&](long long d, long long total) {
                   done.push_back(d);
                   EXPECT_EQ(total, 0);  // nothing announced
                 });
  EXPECT_EQ(done, (std::vector<long long>{1048576, 2097152, 2500000}));
  EXPECT_EQ(fs::file_size(gh.target()), body.size());
}

TEST(Download, RefusalsLeaveNothing) {
  const std::string too_big_announced = "The update is bigger than I expected, so I won't download it.";
  const std::string too_big_running = "The update is bigger than I expected, so I stopped downloading it.";
  const std::string other_host = "Updates may only come from GitHub's release downloads, so I won't use that address.";
  const std::string not_https = "Updates must be downloaded over https, so I won't use that address.";
  struct Case {
    std::string name;
    std::function<void(GitHubStandIn&)> setup;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"announced", [](GitHubStandIn& g) { g.serve(g.github, std::string(5000, 'x')); }, too_big_announced},
      {"unannounced", [](GitHubStandIn& g) { g.serve(g.github, std::string(5000, 'x'), true); }, too_big_running},
      {"other host", [](GitHubStandIn& g) { g.redirect_to("https://example.com/x.zip"); }, other_host},
      {"http hop", [](GitHubStandIn& g) { g.redirect_to("http://objects.githubusercontent.com/x.zip"); }, not_https},
      {"missing", [](GitHubStandIn& g) {
         g.github.set_rest_handler([](const RecordedRequest&) { return RestAnswer{.status = 404, .body = "Not Found"}; });
       }, "GitHub didn't have the update (error 404)."},
      {"loop", [](GitHubStandIn& g) { g.redirect_to("https://github.com" + REPO_PATH); },
       "The download failed (too many redirects). Check the internet connection and try again."},
  };
  for (const auto& c : cases) {
    GitHubStandIn gh;
    gh.serve(gh.storage, "never");
    c.setup(gh);
    bool progressed = false;
    EXPECT_EQ(refusal([&] { _download_file("https://github.com" + REPO_PATH, gh.target(), 1000, [&](long long, long long) { progressed = true; }); }),
              c.answer) << c.name;
    EXPECT_TRUE(gh.nothing_left()) << c.name;
    EXPECT_FALSE(progressed) << c.name;
    EXPECT_TRUE(gh.storage.requests().empty()) << c.name;
    if (c.name == "loop") {
      EXPECT_EQ(gh.github.requests().size(), 11u);
    }
  }

  // Refused first addresses never reach a host.
  GitHubStandIn gh;
  gh.serve(gh.github, "zip");
  gh.serve(gh.storage, "zip");
  for (const std::string& url : std::vector<std::string>{"https://objects.githubusercontent.com" + REPO_PATH, "https://github.com/pelbo/pc/releases/download/../../../x/y/releases/download/v1/a.zip",
        "https://github.com/pelbo/pc/releases/download/%2e%2e/%2e%2e/%2e%2e/x/y/releases/download/v1/a.zip",
        "https://github.com/pelbo/pc/releases/download/v1%2F..%2Fa.zip", "https://github.com:8443" + REPO_PATH,
        "https://me@github.com" + REPO_PATH}) {
    EXPECT_NE(refusal([&] { _download_file(url, gh.target(), 1000); }), "accepted") << url;
  }
  EXPECT_TRUE(gh.github.requests().empty());
  EXPECT_TRUE(gh.storage.requests().empty());
  EXPECT_TRUE(gh.nothing_left());
}

TEST(Download, TheBudgetRunsOnTheGivenClock) {
  GitHubStandIn gh;
  gh.serve(gh.github, std::string(2500000, 'z'));
  pelbo::testing::FakeClock clock;
  std::string answer = refusal([&] {
    _download_file("https://github.com" + REPO_PATH, gh.target(), 3000000,
                   [&](long long, long long) { clock.advance(DOWNLOAD_BUDGET_SEC + 1); }, clock);
  });
  EXPECT_EQ(answer, "The download is taking too long. Try again later.");
  EXPECT_TRUE(gh.nothing_left());
}

TEST(Download, AFileThatCannotBeMadeIsAFailure) {
  GitHubStandIn gh;
  gh.serve(gh.github, "zip");
  gh.dir.write("blocked", "a file where the folder should be");
  std::string answer = refusal([&] { _download_file("https://github.com" + REPO_PATH, gh.dir / "blocked" / ASSET_NAME, 1000); });
  EXPECT_TRUE(answer.starts_with("The download failed (")) << answer;
  EXPECT_TRUE(answer.ends_with("). Check the internet connection and try again.")) << answer;
}

TEST(Download, AReleaseCountsOnlyWhenItsDigestMatches) {
  GitHubStandIn gh;
  ProgramPaths saved = program_paths();
  ProgramPaths paths = saved;
  paths.data_dir = gh.dir / "data";
  set_program_paths(paths);
  std::string body = "release bytes";
  gh.serve(gh.github, body);
  fs::path copy = gh.dir.write("copy.zip", body);
  ProcessResult sum = process_runner().run({.argv = {"sha256sum", path_utf8(copy)}});
  ASSERT_TRUE(sum.started) << sum.error;
  std::string digest = sum.out.substr(0, 64);

  ReleaseCheck release{"3.4.0", "https://github.com" + REPO_PATH, std::string(64, '0'), 1000};
  fs::path where = paths.data_dir / "updates" / "v3.4.0" / ASSET_NAME;
  EXPECT_EQ(release_download_path("3.4.0"), where);
  EXPECT_EQ(refusal([&] { download_release(release); }),
            "The downloaded update didn't match its checksum, so I threw it away and did not install it.");
  EXPECT_FALSE(fs::exists(where));
  EXPECT_FALSE(fs::exists(fs::path(where) += ".part"));

  release.sha256 = "sha256:" + to_upper_ascii(digest);
  EXPECT_EQ(download_release(release), where);
  EXPECT_EQ(read_file(where), body);
  set_program_paths(saved);
}
