// The git projects on this PC, by name: discovery, description and the git
// verbs (status, log, branches, diff, fetch, stash, pull, switch, create a
// branch, restore, commit, push, clone). Git runs from an argument list,
// never prompts for credentials and never force-pushes.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/process.h"

namespace pelbo::git_projects {

inline constexpr size_t OUTPUT_LIMIT = 8000;
inline constexpr size_t ERROR_LIMIT = 2000;
inline constexpr double CACHE_SEC = 600;
inline constexpr double FIND_BUDGET_SEC = 8;
inline constexpr int FIND_DEPTH = 4;

struct GitRepoInfo {
  std::string name;
  std::string path;
  std::string branch;
  std::string remote;
  long long changed_files = 0;
  long long ahead = 0;
  long long behind = 0;
  std::string last_commit;

  Json to_json() const;
};

// The result of one git command.
struct GitRun {
  bool ok = false;
  int code = -1;
  std::string out;  // trimmed, the last OUTPUT_LIMIT characters
  std::string err;  // trimmed, the last ERROR_LIMIT characters
};

struct GitActionArgs {
  std::string action = "status";
  std::string repo;
  std::string branch;
  std::optional<std::vector<std::string>> files;
  std::string message;
  std::string url;
  bool stash = false;
  long long lines = 15;
};

// Where projects are looked for and how git is reached; injectable in tests.
struct GitEnvironment {
  std::filesystem::path home;
  std::string git_roots;                             // PELBO_GIT_ROOTS, ";"-separated
  std::vector<std::filesystem::path> drive_roots;    // D:\ to G:\ on Windows
  std::optional<std::string> ssh_command;            // GIT_SSH_COMMAND when already set
  std::filesystem::path clone_default = "D:/Project";
};

// The environment of this process.
GitEnvironment process_git_environment();

// Removes a user name and password after "https://" (and "http://").
std::string strip_url_credentials(const std::string& text);

class GitProjects {
 public:
  GitProjects(GitEnvironment env, ProcessRunner& runner, const Clock& clock);

  // The projects, from the cache unless `refresh`, it is older than 600 s,
  // it was marked stale, or it holds none. The answer record.
  Json repos(bool refresh = false);
  std::vector<GitRepoInfo> projects(bool refresh = false);

  GitRepoInfo describe(const std::filesystem::path& path);
  Json git_action(const GitActionArgs& args);

  // The search roots that exist, in order.
  std::vector<std::filesystem::path> roots() const;
  // Every project below the roots, at most 4 levels deep, within 8 s.
  std::vector<std::filesystem::path> find();

  GitRun git(const std::vector<std::string>& args, const std::filesystem::path& cwd, int timeout_sec);

 private:
  std::optional<GitRepoInfo> resolve(const std::string& name);
  Json answer(const GitRun& run, const std::string& name, const std::string& message);
  void mark_stale();

  GitEnvironment env_;
  ProcessRunner& runner_;
  const Clock& clock_;
  std::mutex mutex_;  // guards the cache fields only
  double scanned_at_ = 0;
  bool stale_ = true;
  std::vector<GitRepoInfo> cache_;
};

// The process's projects (real git, real clock).
GitProjects& instance();
Json repos(bool refresh = false);
Json git_action(const GitActionArgs& args);

}  // namespace pelbo::git_projects
