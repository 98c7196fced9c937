#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "base/text.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "tools/git_projects.h"

using namespace pelbo;
using namespace pelbo::git_projects;
using pelbo::testing::FakeClock;
using pelbo::testing::ScopedEnv;
using pelbo::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Runs a shell line for setting up a fixture; the code under test never
// uses a shell.
void sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// A home folder with its own git identity, a bare origin and a clone of it.
struct GitTree {
  TempDir dir;
  ScopedEnv env;
  FakeClock clock;
  fs::path home = dir / "home";
  fs::path origin = dir / "origin.git";

  GitTree() {
    fs::create_directories(home);
    env.set("HOME", home.string());
    env.set("GIT_CONFIG_NOSYSTEM", "1");
    env.set("XDG_CONFIG_HOME", (dir / "xdg").string());
    std::ofstream(home / ".gitconfig") << "[user]\n  name = Test\n  email = t@example.com\n"
                                          "[init]\n  defaultBranch = main\n[advice]\n  detachedHead = false\n";
  }

  GitEnvironment environment() const {
    GitEnvironment e;
    e.home = home;
    e.clone_default = dir / "no-such-folder";
    return e;
  }

  // alpha: a clone of a bare origin with one pushed commit, in ~/Projects.
  fs::path make_alpha() {
    sh("git init -q --bare " + q(origin));
    fs::path alpha = home / "Projects/alpha";
    sh("git clone -q " + q(origin) + " " + q(alpha) + " 2>/dev/null");
    sh("cd " + q(alpha) + " && echo one > a.txt && git add a.txt && git commit -qm first && git push -q origin main 2>/dev/null");
    return alpha;
  }
};

// Answers every run from a script and records what was asked.
struct RecordingRunner : ProcessRunner {
  std::vector<ProcessOptions> calls;
  std::function<ProcessResult(const ProcessOptions&)> reply = [](const ProcessOptions&) {
    ProcessResult r;
    r.started = true;
    r.exit_code = 0;
    return r;
  };
  ProcessResult run(const ProcessOptions& o) override {
    calls.push_back(o);
    return reply(o);
  }
};

}  // namespace

TEST(GitProjects, DiscoveryRootsDepthSkipsAndNesting) {
  GitTree t;
  auto mk = [&](const fs::path& p) { sh("git init -q " + q(p)); };
  fs::path extra = t.dir / "extra-root";
  mk(extra / "first");
  mk(t.home / "Projects/a/b/c/four");          // 4 levels below the root: found
  mk(t.home / "Projects/a/b/c/d/five");        // 5 levels: not found
  mk(t.home / "Projects/node_modules/dep");    // skipped folder
  mk(t.home / "Projects/.hidden/x");           // dot folder
  mk(t.home / "Projects/outer");
  mk(t.home / "Projects/outer/inner");         // nested in a project
  mk(t.home / "Documents/doc");
  GitEnvironment e = t.environment();
  e.git_roots = extra.string() + ";" + (t.home / "Projects").string() + "; ;" + (t.dir / "missing").string();
  GitProjects gp(e, process_runner(), t.clock);
  std::vector<std::string> names;
  for (const fs::path& p : gp.find()) names.push_back(p.filename().string());
  // The extra roots come first; ~/Projects, reached twice, is walked once.
  EXPECT_EQ(names, (std::vector<std::string>{"first", "four", "outer", "doc"}));
}

TEST(GitProjects, DiscoveryStopsAtItsBudgetWithWhatItFound) {
  GitTree t;
  for (int i = 0; i < 5; ++i) sh("git init -q " + q(t.home / ("Projects/p" + std::to_string(i))));
  // A clock that runs two seconds per reading: the 8 s budget ends mid-walk.
  struct Ticking : Clock {
    mutable double now = 0;
    double monotonic() const override { return now += 2.0; }
    double wall() const override { return 0; }
  } ticking;
  GitProjects gp(t.environment(), process_runner(), ticking);
  auto found = gp.find();
  EXPECT_GT(found.size(), 0u);
  EXPECT_LT(found.size(), 5u);
  EXPECT_EQ(found.front().filename(), "p0");
}

TEST(GitProjects, DescribeAndRepos) {
  GitTree t;
  fs::path alpha = t.make_alpha();
  sh("cd " + q(alpha) + " && git remote set-url origin https://user:s3cret@example.com/team/alpha.git");
  sh("cd " + q(alpha) + " && echo x > new1 && echo y > new2 && echo two >> a.txt");
  GitProjects gp(t.environment(), process_runner(), t.clock);
  GitRepoInfo info = gp.describe(alpha);
  EXPECT_EQ(info.name, "alpha");
  EXPECT_EQ(info.branch, "main");
  EXPECT_EQ(info.remote, "https://example.com/team/alpha.git");
  EXPECT_EQ(info.changed_files, 3);
  EXPECT_NE(info.last_commit.find(": first"), std::string::npos);

  Json r = gp.repos();
  EXPECT_EQ(r["message"], "1 git projects: alpha (main)");
  EXPECT_EQ(r["repos"][0]["changed_files"], 3);
  // The status verb never echoes the credentials either.
  Json s = gp.git_action({.action = "status", .repo = "ALPHA"});
  EXPECT_EQ(s["success"], true);
  EXPECT_EQ(s["remote"], "https://example.com/team/alpha.git");
  EXPECT_EQ(s["message"].get<std::string>().rfind("alpha is on main, 3 changed files. Last commit ", 0), 0u);
  EXPECT_EQ(gp.git_action({.repo = alpha.string() + "/"})["name"], "alpha");  // a full path with a trailing slash
}

TEST(GitProjects, WithNoProjectsEveryListingScansAgain) {
  GitTree t;
  GitProjects gp(t.environment(), process_runner(), t.clock);
  EXPECT_EQ(gp.repos()["message"], "0 git projects: ");
  sh("git init -q " + q(t.home / "Desktop/late"));
  // A project without commits has no branch git can name.
  EXPECT_EQ(gp.repos()["message"], "1 git projects: late ()");
  // Now cached: a new project stays unseen until 600 s have passed.
  sh("git init -q " + q(t.home / "Desktop/later"));
  EXPECT_EQ(gp.repos()["repos"].size(), 1u);
  t.clock.advance(601);
  EXPECT_EQ(gp.repos()["repos"].size(), 2u);
}

TEST(GitProjects, PullRefusesDirtyTreesUnlessStashing) {
  GitTree t;
  fs::path alpha = t.make_alpha();
  // A second clone pushes a commit, so alpha is behind.
  fs::path other = t.dir / "other";
  sh("git clone -q " + q(t.origin) + " " + q(other) +
     " && cd " + q(other) + " && echo up > b.txt && git add b.txt && git commit -qm second && git push -q 2>/dev/null");
  sh("cd " + q(alpha) + " && echo d1 > d1 && echo d2 > d2 && echo changed >> a.txt");
  GitProjects gp(t.environment(), process_runner(), t.clock);

  Json refused = gp.git_action({.action = "pull", .repo = "alpha"});
  EXPECT_EQ(refused["success"], false);
  EXPECT_EQ(refused["error"],
            "alpha has 3 uncommitted changes; pulling could conflict. Say to stash them first, or commit them.");

  Json pulled = gp.git_action({.action = "pull", .repo = "alpha", .stash = true});
  EXPECT_EQ(pulled["success"], true) << pulled.dump();
  EXPECT_EQ(pulled["message"].get<std::string>().rfind("Pulled alpha (main): ", 0), 0u);
  EXPECT_TRUE(fs::exists(alpha / "b.txt"));  // the pull landed
  EXPECT_TRUE(fs::exists(alpha / "d1"));     // and the stash came back
  EXPECT_EQ(gp.describe(alpha).changed_files, 3);
}

TEST(GitProjects, BranchesSwitchCommitPushAndClone) {
  GitTree t;
  fs::path alpha = t.make_alpha();
  fs::path other = t.dir / "other";
  sh("git clone -q " + q(t.origin) + " " + q(other) + " && cd " + q(other) +
     " && git switch -qc feature && echo f > f.txt && git add f.txt && git commit -qm feat && git push -q -u origin feature 2>/dev/null");
  GitProjects gp(t.environment(), process_runner(), t.clock);

  Json branches = gp.git_action({.action = "branches", .repo = "alpha"});
  EXPECT_EQ(branches["message"], "Branches of alpha (current: main).");
  EXPECT_NE(branches["output"].get<std::string>().find("origin/feature"), std::string::npos);

  // A branch that exists only on the remote: fetched and tracked.
  Json sw = gp.git_action({.action = "switch", .repo = "alpha", .branch = "feature"});
  EXPECT_EQ(sw["success"], true) << sw.dump();
  EXPECT_EQ(sw["message"], "alpha is now on feature.");
  EXPECT_TRUE(fs::exists(alpha / "f.txt"));

  std::ofstream(alpha / "c.txt") << "c\n";
  Json diff = gp.git_action({.action = "diff", .repo = "alpha"});
  EXPECT_EQ(diff["message"], "Uncommitted changes in alpha.");
  Json commit = gp.git_action({.action = "commit", .repo = "alpha", .message = "add c"});
  EXPECT_EQ(commit["message"], "Committed to feature in alpha: add c");
  Json push = gp.git_action({.action = "push", .repo = "alpha"});
  EXPECT_EQ(push["success"], true) << push.dump();
  EXPECT_EQ(push["message"], "Pushed alpha (feature) to GitHub.");

  Json log = gp.git_action({.action = "log", .repo = "alpha", .lines = 0});
  EXPECT_EQ(split(log["output"].get<std::string>(), '\n').size(), 1u);
  EXPECT_NE(log["output"].get<std::string>().find("Test: add c"), std::string::npos);

  Json clone = gp.git_action({.action = "clone", .repo = (t.dir / "clones").string(), .url = t.origin.string()});
  EXPECT_EQ(clone["error"], "The folder " + (t.dir / "clones").string() + " doesn't exist.");
  fs::create_directories(t.dir / "clones");
  clone = gp.git_action({.action = "clone", .repo = (t.dir / "clones").string(), .url = t.origin.string()});
  EXPECT_EQ(clone["success"], true) << clone.dump();
  EXPECT_EQ(clone["error"], nullptr);
  EXPECT_TRUE(fs::exists(t.dir / "clones/origin/a.txt"));
}

TEST(GitProjects, QuestionsRefusalsAndUnknowns) {
  GitTree t;
  t.make_alpha();
  GitProjects gp(t.environment(), process_runner(), t.clock);
  struct Case {
    GitActionArgs args;
    std::string error;
  } cases[] = {
      {{.action = "switch", .repo = "alpha"}, "Which branch?"},
      {{.action = "switch", .repo = "alpha", .branch = "--orphan"}, "'--orphan' isn't a valid branch name."},
      {{.action = "create_branch", .repo = "alpha", .branch = "bad..name"}, "'bad..name' isn't a valid branch name."},
      {{.action = "create_branch", .repo = "alpha"}, "What should the new branch be called?"},
      {{.action = "commit", .repo = "alpha"}, "What should the commit message be?"},
      {{.action = "clone"}, "Which repository URL should I clone?"},
      {{.action = "rebase", .repo = "alpha"}, "Unknown git action 'rebase'."},
      {{.action = "status", .repo = "nothing-like-it"}, "I couldn't find a git project called 'nothing-like-it'. Known: alpha."},
  };
  for (const auto& c : cases) {
    Json j = gp.git_action(c.args);
    EXPECT_EQ(j["success"], false) << c.error;
    EXPECT_EQ(j["error"], c.error);
  }
}

TEST(GitProjects, CommandShapesAndFailures) {
  GitTree t;
  fs::path alpha = t.make_alpha();
  RecordingRunner runner;
  std::string head = "main";
  runner.reply = [&](const ProcessOptions& o) {
    ProcessResult r;
    r.started = true;
    r.exit_code = 0;
    if (o.argv.size() > 2 && o.argv[1] == "rev-parse") r.out = head + "\n";
    if (o.argv.size() > 1 && o.argv[1] == "fetch") r.timed_out = true;
    return r;
  };
  GitProjects gp(t.environment(), runner, t.clock);
  auto last_args = [&] { return std::vector<std::string>(runner.calls.back().argv.begin() + 1, runner.calls.back().argv.end()); };

  gp.git_action({.action = "log", .repo = alpha.string(), .lines = 200});
  EXPECT_EQ(last_args()[1], "-50");
  EXPECT_EQ(runner.calls.back().env.at("GIT_TERMINAL_PROMPT"), "0");
  EXPECT_EQ(runner.calls.back().env.at("GCM_INTERACTIVE"), "never");
  EXPECT_EQ(runner.calls.back().env.at("GIT_SSH_COMMAND"), "ssh -o BatchMode=yes -o ConnectTimeout=15");
  EXPECT_EQ(runner.calls.back().timeout_sec, 20);

  head = "HEAD";
  gp.git_action({.action = "push", .repo = alpha.string()});
  EXPECT_EQ(last_args(), std::vector<std::string>{"push"});

  gp.git_action({.action = "restore", .repo = alpha.string(), .files = std::vector<std::string>{"a.txt", "-x"}});
  EXPECT_EQ(last_args(), (std::vector<std::string>{"restore", "--", "a.txt", "-x"}));

  Json fetch = gp.git_action({.action = "fetch", .repo = alpha.string()});
  EXPECT_EQ(fetch["error"], "git fetch timed out after 120s");

  // A stash that fails stops a pull or a switch: nothing runs after it, so
  // no older stash of the user's is popped.
  runner.reply = [&](const ProcessOptions& o) {
    ProcessResult r;
    r.started = true;
    r.exit_code = 0;
    if (o.argv[1] == "status") r.out = "## main\n M a.txt\n";
    if (o.argv[1] == "stash" && o.argv.size() > 2 && o.argv[2] == "push") {
      r.exit_code = 1;
      r.err = "cannot stash";
    }
    return r;
  };
  for (const char* verb : {"pull", "switch"}) {
    Json j = gp.git_action({.action = verb, .repo = alpha.string(), .branch = "dev", .stash = true});
    EXPECT_EQ(j, (Json{{"success", false}, {"repo", "alpha"}, {"error", "cannot stash"}})) << verb;
    auto args = last_args();
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 2), (std::vector<std::string>{"stash", "push"}));
  }

  runner.reply = [](const ProcessOptions&) { return ProcessResult{}; };  // never starts
  GitRun missing = gp.git({"status"}, alpha, 10);
  EXPECT_EQ(missing.code, -1);
  EXPECT_EQ(missing.err, "git isn't installed here.");
}

// A hub-less stand-in for a git host that wants a login: every request gets 401.
TEST(GitProjects, FetchThatNeedsALoginFailsAtOnceWithTheHint) {
  GitTree t;
  fs::path alpha = t.make_alpha();
  int srv = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(srv, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(srv, 8), 0);
  socklen_t len = sizeof addr;
  ::getsockname(srv, reinterpret_cast<sockaddr*>(&addr), &len);
  std::atomic<bool> done{false};
  std::thread server([&] {
    while (!done) {
      int c = ::accept(srv, nullptr, nullptr);
      if (c < 0) break;
      char buf[4096];
      (void)::recv(c, buf, sizeof buf, 0);
      const char resp[] = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"git\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)::send(c, resp, sizeof resp - 1, 0);
      ::close(c);
    }
  });
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/team/alpha.git";
  sh("cd " + q(alpha) + " && git remote set-url origin " + url);
  GitProjects gp(t.environment(), process_runner(), t.clock);
  Json j = gp.git_action({.action = "fetch", .repo = "alpha"});
  done = true;
  ::shutdown(srv, SHUT_RDWR);
  ::close(srv);
  server.join();
  EXPECT_EQ(j["success"], false);
  std::string err = j["error"];
  EXPECT_NE(err.find("terminal prompts disabled"), std::string::npos) << err;
  EXPECT_NE(err.find("Git couldn't log in to GitHub from here (no saved credentials / SSH key)."), std::string::npos);
}

TEST(GitProjects, CredentialsAreStrippedFromTexts) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"https://user:tok@github.com/a/b.git", "https://github.com/a/b.git"},
      {"https://tok@host/x", "https://host/x"},
      {"fatal: unable to access 'http://u:p@h/r/': 401", "fatal: unable to access 'http://h/r/': 401"},
      {"git@github.com:a/b.git", "git@github.com:a/b.git"},
      {"https://host/path@v1", "https://host/path@v1"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_url_credentials(c.in), c.out);
}
