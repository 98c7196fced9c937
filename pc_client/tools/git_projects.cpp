#include "tools/git_projects.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>

#include "base/paths.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "config.h"

namespace pelbo::git_projects {

namespace fs = std::filesystem;

namespace {

// Folder names the search never enters (exact case); names that begin with
// "$" or "." are skipped as well.
const std::set<std::string> SKIP = {
    "dist", "build", "venv", "node_modules", "AppData", "Library", "site-packages", "__pycache__",
    ".npm", ".nvm", ".pm2", ".venv", ".cache", ".codex", ".local", ".pelbo-trash", ".antigravity-server",
};

const char* LOGIN_HINT = " Git couldn't log in to GitHub from here (no saved credentials / SSH key).";

std::string last_chars(const std::string& text, size_t n) {
  size_t len = utf8::length(text);
  return len <= n ? text : utf8::substr(text, len - n);
}

bool needs_login_hint(const std::string& err) {
  static const Regex re(R"(Authentication failed|could not read Username|Permission denied \(publickey\)|terminal prompts disabled)");
  return re.contains(err);
}

std::string reduce_name(const std::string& name) {
  std::string out;
  for (char32_t cp : utf8::decode(name)) {
    if (cp < 128 && std::isalnum(static_cast<int>(cp))) out.push_back(static_cast<char>(std::tolower(int(cp))));
    else if (cp >= 128) utf8::append(out, cp);  // letters of other scripts stay as they are
  }
  return out;
}

fs::path expand_home(const std::string& text, const fs::path& home) {
  if (text == "~") return home;
  if (text.rfind("~/", 0) == 0 || text.rfind("~\\", 0) == 0) return home / fs::u8path(text.substr(2));
  return fs::u8path(text);
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::string last_line(const std::string& text) {
  auto lines = split(trim(text), '\n');
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::string l = trim(*it);
    if (!l.empty()) return l;
  }
  return "";
}

Json failure(const std::string& error, const std::string& repo = "") {
  Json j = {{"success", false}};
  if (!repo.empty()) j["repo"] = repo;
  j["error"] = error;
  return j;
}

}  // namespace

Json GitRepoInfo::to_json() const {
  return Json{{"name", name},       {"path", path},   {"branch", branch}, {"remote", remote},
              {"changed_files", changed_files},      {"ahead", ahead},   {"behind", behind},
              {"last_commit", last_commit}};
}

std::string strip_url_credentials(const std::string& text) {
  static const Regex re(R"((https?://)[^@/\s]+@)");
  return re.replace(text, "\\1");
}

GitEnvironment process_git_environment() {
  GitEnvironment env;
  env.home = home_dir();
  env.git_roots = config::config().env("PELBO_GIT_ROOTS").value_or("");
  env.ssh_command = config::config().env("GIT_SSH_COMMAND");
#ifdef _WIN32
  for (char d = 'D'; d <= 'G'; ++d) env.drive_roots.push_back(fs::path(std::string(1, d) + ":\\"));
#endif
  return env;
}

GitProjects::GitProjects(GitEnvironment env, ProcessRunner& runner, const Clock& clock)
    : env_(std::move(env)), runner_(runner), clock_(clock) {}

GitRun GitProjects::git(const std::vector<std::string>& args, const fs::path& cwd, int timeout_sec) {
  ProcessOptions opt;
  opt.argv = {"git"};
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  opt.cwd = path_utf8(cwd);
  opt.timeout_sec = timeout_sec;
  opt.env["GIT_TERMINAL_PROMPT"] = "0";
  opt.env["GCM_INTERACTIVE"] = "never";
  if (!env_.ssh_command) opt.env["GIT_SSH_COMMAND"] = "ssh -o BatchMode=yes -o ConnectTimeout=15";
  ProcessResult r = runner_.run(opt);
  GitRun out;
  if (!r.started) {
    out.err = "git isn't installed here.";
    return out;
  }
  if (r.timed_out) {
    out.err = "git " + (args.empty() ? std::string() : args[0]) + " timed out after " + std::to_string(timeout_sec) + "s";
    return out;
  }
  out.code = r.exit_code;
  out.ok = r.exit_code == 0;
  out.out = last_chars(trim(strip_url_credentials(utf8::sanitize(r.out))), OUTPUT_LIMIT);
  out.err = last_chars(trim(strip_url_credentials(utf8::sanitize(r.err))), ERROR_LIMIT);
  return out;
}

std::vector<fs::path> GitProjects::roots() const {
  std::vector<fs::path> candidates;
  for (const std::string& part : split(env_.git_roots, ';')) {
    std::string t = trim(part);
    if (!t.empty()) candidates.push_back(expand_home(t, env_.home));
  }
  for (const char* sub : {"Desktop", "Documents", "source", "Projects", "projects"}) candidates.push_back(env_.home / sub);
  for (const fs::path& d : env_.drive_roots) candidates.push_back(d);
  std::vector<fs::path> out;
  for (const fs::path& c : candidates) {
    if (!is_dir(c)) continue;
    std::error_code ec;
    bool dup = std::any_of(out.begin(), out.end(), [&](const fs::path& o) { return fs::equivalent(o, c, ec); });
    if (!dup) out.push_back(c);
  }
  return out;
}

std::vector<fs::path> GitProjects::find() {
  const double deadline = clock_.monotonic() + FIND_BUDGET_SEC;
  std::vector<fs::path> found;
  std::set<fs::path> seen;
  struct Item {
    fs::path dir;
    int depth;
  };
  for (const fs::path& root : roots()) {
    std::vector<Item> stack{{root, 0}};
    while (!stack.empty()) {
      if (clock_.monotonic() > deadline) return found;
      Item item = std::move(stack.back());
      stack.pop_back();
      if (is_dir(item.dir / ".git")) {
        std::error_code ec;
        fs::path key = fs::weakly_canonical(item.dir, ec);
        if (seen.insert(key).second) found.push_back(item.dir);
        continue;  // projects inside projects are not looked for
      }
      if (item.depth >= FIND_DEPTH) continue;
      std::vector<fs::path> subs;
      std::error_code ec;
      for (fs::directory_iterator it(item.dir, fs::directory_options::skip_permission_denied, ec), end;
           !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (!it->is_directory(ec2) || it->is_symlink(ec2)) continue;
        std::string name = path_utf8(it->path().filename());
        if (name.empty() || name[0] == '.' || name[0] == '$' || SKIP.count(name)) continue;
        subs.push_back(it->path());
      }
      // Top-down, in name order: push in reverse so the first name is walked first.
      std::sort(subs.begin(), subs.end());
      for (auto it = subs.rbegin(); it != subs.rend(); ++it) stack.push_back({*it, item.depth + 1});
    }
  }
  return found;
}

GitRepoInfo GitProjects::describe(const fs::path& path) {
  GitRepoInfo info;
  info.name = path_utf8(path.filename());
  info.path = path_utf8(path);
  GitRun b = git({"rev-parse", "--abbrev-ref", "HEAD"}, path, 10);
  if (b.ok) info.branch = b.out;
  GitRun r = git({"remote", "get-url", "origin"}, path, 10);
  if (r.ok) info.remote = strip_url_credentials(r.out);
  GitRun s = git({"status", "--porcelain=v1", "--branch"}, path, 20);
  if (s.ok) {
    auto lines = split(s.out, '\n');
    static const Regex ahead(R"(ahead (\d+))"), behind(R"(behind (\d+))");
    size_t first_change = 0;
    if (!lines.empty() && lines[0].rfind("##", 0) == 0) {
      if (auto m = ahead.search(lines[0])) info.ahead = std::stoll(m->str(1));
      if (auto m = behind.search(lines[0])) info.behind = std::stoll(m->str(1));
      first_change = 1;
    }
    // Output longer than the limit loses its head (and the header): then
    // every kept line is a change.
    for (size_t i = first_change; i < lines.size(); ++i)
      if (!trim(lines[i]).empty()) ++info.changed_files;
  }
  GitRun l = git({"log", "-1", "--format=%h %cr: %s"}, path, 10);
  if (l.ok) info.last_commit = l.out;
  return info;
}

void GitProjects::mark_stale() {
  std::lock_guard lock(mutex_);
  stale_ = true;
}

std::vector<GitRepoInfo> GitProjects::projects(bool refresh) {
  {
    std::lock_guard lock(mutex_);
    bool fresh = !stale_ && !cache_.empty() && clock_.monotonic() - scanned_at_ < CACHE_SEC;
    if (!refresh && fresh) return cache_;
  }
  std::vector<GitRepoInfo> found;
  for (const fs::path& p : find()) found.push_back(describe(p));
  std::lock_guard lock(mutex_);
  cache_ = found;
  scanned_at_ = clock_.monotonic();
  stale_ = false;
  return found;
}

Json GitProjects::repos(bool refresh) {
  std::vector<GitRepoInfo> list = projects(refresh);
  Json arr = Json::array();
  std::vector<std::string> named;
  for (const GitRepoInfo& r : list) {
    arr.push_back(r.to_json());
    if (named.size() < 12) named.push_back(r.name + " (" + r.branch + ")");
  }
  return Json{{"success", true},
              {"repos", arr},
              {"message", std::to_string(list.size()) + " git projects: " + join(named, ", ")}};
}

std::optional<GitRepoInfo> GitProjects::resolve(const std::string& name) {
  if (trim(name).empty()) return std::nullopt;
  fs::path p = expand_home(trim(name), env_.home);
  if (!p.has_filename()) p = p.parent_path();  // ".../alpha/" names alpha too
  if (p.is_absolute() && is_dir(p / ".git")) return describe(p);
  std::string want = reduce_name(name);
  if (want.empty()) return std::nullopt;
  std::vector<GitRepoInfo> list = projects();
  for (const GitRepoInfo& r : list)
    if (reduce_name(r.name) == want) return r;
  for (const GitRepoInfo& r : list)
    if (reduce_name(r.name).find(want) != std::string::npos) return r;
  return std::nullopt;
}

Json GitProjects::answer(const GitRun& run, const std::string& name, const std::string& message) {
  mark_stale();
  if (run.ok) return Json{{"success", true}, {"repo", name}, {"message", message}, {"output", run.out.empty() ? run.err : run.out}};
  std::string error = last_chars(run.err.empty() ? run.out : run.err, 600);
  if (needs_login_hint(run.err + "\n" + run.out)) error += LOGIN_HINT;
  return failure(error, name);
}

namespace {

// Whether git would take the text as a branch name; checked before any verb
// runs so that a name like "--force" never reaches git as an option.
bool valid_branch(GitProjects& gp, const std::string& branch, const fs::path& cwd) {
  if (branch.empty() || branch[0] == '-') return false;
  return gp.git({"check-ref-format", "--branch", branch}, cwd, 10).ok;
}

std::vector<std::string> with_files(std::vector<std::string> args, const std::optional<std::vector<std::string>>& files) {
  if (files && !files->empty()) {
    args.push_back("--");
    args.insert(args.end(), files->begin(), files->end());
  }
  return args;
}

}  // namespace

Json GitProjects::git_action(const GitActionArgs& a) {
  std::string action = to_lower_ascii(trim(a.action));
  if (action.empty()) action = "status";

  if (action == "list" || action == "repos" || action == "list_repos") return repos(true);

  if (action == "clone") {
    if (trim(a.url).empty()) return failure("Which repository URL should I clone?");
    fs::path target;
    if (!trim(a.repo).empty()) target = expand_home(trim(a.repo), env_.home);
    else if (is_dir(env_.clone_default)) target = env_.clone_default;
    else target = env_.home;
    if (!is_dir(target)) return Json{{"success", false}, {"message", nullptr}, {"error", "The folder " + path_utf8(target) + " doesn't exist."}};
    GitRun r = git({"clone", "--", trim(a.url)}, target, 600);
    mark_stale();
    if (r.ok) return Json{{"success", true}, {"message", "Cloned into " + path_utf8(target) + "."}, {"error", nullptr}};
    std::string err = r.err.empty() ? r.out : r.err;
    if (needs_login_hint(err)) err += LOGIN_HINT;
    return Json{{"success", false}, {"message", nullptr}, {"error", err}};
  }

  std::optional<GitRepoInfo> found = resolve(a.repo);
  if (!found) {
    std::vector<std::string> names;
    for (const GitRepoInfo& r : projects()) {
      if (names.size() == 15) break;
      names.push_back(r.name);
    }
    return failure("I couldn't find a git project called '" + a.repo + "'. Known: " + join(names, ", ") + ".");
  }
  GitRepoInfo info = describe(found->path);
  const fs::path cwd = fs::u8path(info.path);
  const std::string& name = info.name;
  const bool dirty = info.changed_files > 0;

  if (action == "status") {
    GitRun r = git({"status", "--short", "--branch"}, cwd, 20);
    if (!r.ok) return answer(r, name, "");
    std::string state = dirty ? std::to_string(info.changed_files) + " changed files" : "clean";
    std::string sync;
    if (info.ahead || info.behind)
      sync = ", " + std::to_string(info.ahead) + " ahead / " + std::to_string(info.behind) + " behind origin";
    Json j = {{"success", true}};
    const Json fields = info.to_json();
    for (auto& [k, v] : fields.items()) j[k] = v;
    j["output"] = r.out;
    j["message"] = name + " is on " + info.branch + ", " + state + sync + ". Last commit " + info.last_commit + ".";
    return j;
  }
  if (action == "log") {
    long long n = std::clamp<long long>(a.lines, 1, 50);
    return answer(git({"log", "-" + std::to_string(n), "--format=%h %ad %an: %s", "--date=short"}, cwd, 20), name,
                  "Last commits of " + name + ".");
  }
  if (action == "branches") {
    git({"fetch", "--prune", "--quiet"}, cwd, 60);
    return answer(git({"branch", "-a", "--format=%(refname:short) %(committerdate:relative)"}, cwd, 20), name,
                  "Branches of " + name + " (current: " + info.branch + ").");
  }
  if (action == "diff") {
    Json j = answer(git(with_files({"diff", "--stat"}, a.files), cwd, 20), name, "Uncommitted changes in " + name + ".");
    GitRun full = git(with_files({"diff"}, a.files), cwd, 20);
    j["diff"] = full.out;
    return j;
  }
  if (action == "fetch") return answer(git({"fetch", "--prune"}, cwd, 120), name, "Fetched " + name + ".");
  if (action == "stash") {
    std::string msg = trim(a.message).empty() ? "Pelbo stash" : a.message;
    return answer(git({"stash", "push", "-u", "-m", msg}, cwd, 60), name, "Stashed the changes in " + name + ".");
  }
  if (action == "stash_pop" || action == "unstash")
    return answer(git({"stash", "pop"}, cwd, 60), name, "Restored the stashed changes in " + name + ".");
  if (action == "pull") {
    if (dirty && !a.stash) {
      mark_stale();
      return failure(name + " has " + std::to_string(info.changed_files) +
                         " uncommitted changes; pulling could conflict. Say to stash them first, or commit them.",
                     name);
    }
    // A failed stash must not be followed by a pop, which would apply an
    // older stash of the user's.
    if (dirty) {
      GitRun stashed = git({"stash", "push", "-u", "-m", "Pelbo: before pull"}, cwd, 60);
      if (!stashed.ok) return answer(stashed, name, "");
    }
    GitRun r = git({"pull", "--ff-only"}, cwd, 300);
    if (dirty) git({"stash", "pop"}, cwd, 60);
    std::string tail = last_line(r.out);
    return answer(r, name, "Pulled " + name + " (" + info.branch + "): " + (tail.empty() ? "up to date" : tail) + ".");
  }
  if (action == "switch" || action == "checkout") {
    const std::string branch = trim(a.branch);
    if (branch.empty()) return failure("Which branch?", name);
    if (!valid_branch(*this, branch, cwd)) return failure("'" + branch + "' isn't a valid branch name.", name);
    if (dirty && !a.stash) {
      mark_stale();
      return failure(name + " has uncommitted changes; say to stash them to switch.", name);
    }
    if (dirty) {
      GitRun stashed = git({"stash", "push", "-u", "-m", "Pelbo: before switching to " + branch}, cwd, 60);
      if (!stashed.ok) return answer(stashed, name, "");
    }
    GitRun r = git({"switch", branch}, cwd, 60);
    if (!r.ok && r.err.find("invalid reference") != std::string::npos) {
      git({"fetch", "--quiet"}, cwd, 60);
      r = git({"switch", "--track", "origin/" + branch}, cwd, 60);
    }
    return answer(r, name, name + " is now on " + branch + "." + (dirty ? " Your changes are stashed." : ""));
  }
  if (action == "create_branch") {
    const std::string branch = trim(a.branch);
    if (branch.empty()) return failure("What should the new branch be called?", name);
    if (!valid_branch(*this, branch, cwd)) return failure("'" + branch + "' isn't a valid branch name.", name);
    return answer(git({"switch", "-c", branch}, cwd, 30), name,
                  "Created and switched to " + branch + " in " + name + ".");
  }
  if (action == "restore" || action == "discard") {
    bool some = a.files && !a.files->empty();
    std::vector<std::string> args = {"restore", "--"};
    if (some) args.insert(args.end(), a.files->begin(), a.files->end());
    else args.push_back(".");
    return answer(git(args, cwd, 60), name,
                  "Restored " + (some ? join(*a.files, ", ") : std::string("all files")) + " in " + name +
                      " to the last commit.");
  }
  if (action == "commit") {
    if (trim(a.message).empty()) return failure("What should the commit message be?", name);
    if (a.files && !a.files->empty()) git(with_files({"add"}, a.files), cwd, 60);
    else git({"add", "-A"}, cwd, 60);
    return answer(git({"commit", "-m", a.message}, cwd, 60), name,
                  "Committed to " + info.branch + " in " + name + ": " + a.message);
  }
  if (action == "push") {
    std::vector<std::string> args = info.branch == "HEAD" ? std::vector<std::string>{"push"}
                                                           : std::vector<std::string>{"push", "-u", "origin", info.branch};
    return answer(git(args, cwd, 300), name, "Pushed " + name + " (" + info.branch + ") to GitHub.");
  }
  return failure("Unknown git action '" + a.action + "'.", name);
}

GitProjects& instance() {
  static GitProjects* gp = new GitProjects(process_git_environment(), process_runner(), system_clock());
  return *gp;
}

Json repos(bool refresh) { return instance().repos(refresh); }
Json git_action(const GitActionArgs& args) { return instance().git_action(args); }

}  // namespace pelbo::git_projects
