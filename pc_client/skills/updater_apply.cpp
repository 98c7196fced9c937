#include "skills/updater_apply.h"

#include <atomic>
#include <mutex>
#include <set>

#include "base/exception_text.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "base/thread.h"
#include "config.h"
#include "instance.h"
#include "skills/crash_reporter.h"
#include "skills/updater_skill.h"
#include "skills/updater_unpack.h"
#include "skills/updater_watch.h"
#include "version.h"

namespace pelbo::updater_skill {

namespace fs = std::filesystem;

namespace {

// Taken without waiting by an install's start; released by its worker,
// which may be another thread, hence a flag and not a mutex.
std::atomic<bool> g_apply_lock{false};

struct LockRelease {
  ~LockRelease() { g_apply_lock = false; }
};

constexpr long long DOWNLOAD_SPARE = 104857600;  // 100 MiB

fs::path sibling(const fs::path& folder, const char* suffix) {
  fs::path f = folder;
  if (!f.has_filename()) f = f.parent_path();
  return f.parent_path() / (f.filename().native() + utf8_path(suffix).native());
}

void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Marks a folder as one the updater made; throws when it can't.
void mark(const fs::path& folder) {
  std::string error = write_file_atomic(folder / UPDATE_MARK, "Made by Pelbo PC's updater; it may be deleted.\n");
  if (!error.empty()) throw fs::filesystem_error(error, folder, std::make_error_code(std::errc::io_error));
}

// Removes a folder beside the install folder, when the updater made it.
// Gives false for one that exists without the mark.
bool remove_if_ours(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) return true;
  if (!made_by_updater(folder)) return false;
  remove_tree(folder);
  return true;
}

void refuse_if_theirs(const fs::path& folder) {
  std::error_code ec;
  if (fs::exists(folder, ec) && !made_by_updater(folder))
    throw UpdateError("There's a folder called '" + path_utf8(folder.filename()) +
                      "' next to Pelbo PC that the updater didn't make, so I didn't install the update. Move or "
                      "rename it, then try again.");
}

// Each unmarked folder is logged once per process.
void log_left_alone(const fs::path& folder) {
  static std::mutex m;
  static std::set<fs::path> logged;
  {
    std::lock_guard lock(m);
    if (!logged.insert(folder).second) return;
  }
  _log("[*] Left " + path_utf8(folder) + " alone: Pelbo PC's updater didn't make it.");
}

std::string arguments_text(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"x"};
  for (const auto& a : args)
    if (!a.empty()) argv.push_back(a);
  return windows_command_line(argv).substr(argv.size() > 1 ? 2 : 1);
}

void progress(const std::string& state, const std::string& message, const std::string& version, int percent) {
  set_apply_progress(UpdateProgress{state, message, version, percent});
}

// The failure as a short phrase: the system's text of a file-system error,
// else the exception's own text.
std::string failure_kind() {
  try {
    throw;
  } catch (const fs::filesystem_error& e) {
    return e.code().message();
  } catch (...) {
    return exception_text();
  }
}

void worker(Json info, fs::path install_dir, UpdateCollaborators with) {
  LockRelease release;
  try {
    run_update(info, install_dir, with);
  } catch (const UpdateError& e) {
    UpdateProgress p = apply_progress();
    p.state = "failed";
    p.message = e.what();
    set_apply_progress(p);
    _say("Pelbo update failed", e.what());
    _log(std::string("[-] Update failed: ") + e.what());
  } catch (...) {
    UpdateProgress p = apply_progress();
    p.state = "failed";
    p.message = "The update failed unexpectedly (" + exception_text() + ").";
    set_apply_progress(p);
    _say("Pelbo update failed", "The update failed unexpectedly; Pelbo PC was left as it was.");
    _log("[-] Update crashed: " + log_trace(std::current_exception()));
  }
}

}  // namespace

Json UpdatePlan::to_json() const {
  return Json{{"version", version},
              {"install_dir", path_utf8(install_dir)},
              {"payload_dir", path_utf8(payload_dir)},
              {"staging_dir", path_utf8(staging_dir)},
              {"exe_name", exe_name},
              {"launch_args", launch_args},
              {"preserve", preserve},
              {"log_file", path_utf8(log_file)},
              {"result_file", path_utf8(result_file)},
              {"exit_wait_sec", exit_wait_sec},
              {"health_sec", health_sec},
              {"move_retries", move_retries},
              {"mark_file", mark_file},
              {"launch_arguments", arguments_text(launch_args)}};
}

bool made_by_updater(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && fs::is_regular_file(folder / UPDATE_MARK, ec);
}

std::pair<fs::path, fs::path> write_updater(const UpdatePlan& plan, const fs::path& folder) {
  fs::create_directories(folder);
  fs::path script = folder / "apply_update.ps1";
  fs::path plan_file = folder / "update_plan.json";
  for (const auto& [file, text] : {std::pair{script, UPDATER_SCRIPT()}, std::pair{plan_file, plan.to_json().dump(1)}}) {
    std::string error = write_file_atomic(file, text);
    if (!error.empty()) throw fs::filesystem_error(error, file, std::make_error_code(std::errc::io_error));
  }
  return {script, plan_file};
}

void _launch_updater(const fs::path& script, const fs::path& plan_file) {
  fs::path windows = utf8_path(get_env("SystemRoot").value_or("C:\\Windows"));
  fs::path shell = windows / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
  std::error_code ec;
  std::string program = path_utf8(shell);
  if (!fs::is_regular_file(shell, ec)) program = find_program("powershell.exe").value_or("powershell.exe");
  DetachedOptions options;
  options.argv = {program,         "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                  "-WindowStyle",  "Hidden",     "-File",           path_utf8(script),  "-PlanFile",
                  path_utf8(plan_file)};
  // The keys the .env files gave this process would outrank the files in
  // the new copy, so a key rotated since the start would come back.
  for (const auto& [key, value] : config::config().keys_from_files()) options.env_remove.push_back(key);
  options.cwd = path_utf8(script.parent_path());
  options.no_window = true;
  options.new_process_group = true;
  DetachedResult started = process_runner().start_detached(options);
  if (!started.started) throw std::runtime_error(started.error.empty() ? "it didn't start" : started.error);
}

bool _request_exit() {
  try {
    return SingleInstance().signal(SingleInstance::QUIT);
  } catch (...) {
    return false;
  }
}

Json run_update(const Json& info, const fs::path& install_dir, const UpdateCollaborators& with) {
  ReleaseCheck release = check_release_info(info);
  const std::string& v = release.version;
  const fs::path work = with.work_dir.empty() ? UPDATES_DIR() : with.work_dir;
  const fs::path zip = work / ("v" + v) / ASSET_NAME;
  const fs::path staging = sibling(install_dir, ".update");

  // The swap renames the install folder to F.old and may leave F.failed:
  // folders of those names that the updater didn't make stay untouched.
  for (const char* suffix : {".update", ".old", ".failed"}) refuse_if_theirs(sibling(install_dir, suffix));

  fs::create_directories(work);
  std::error_code ec;
  fs::space_info space = fs::space(work, ec);
  if (!ec && static_cast<long long>(space.available) < release.cap + DOWNLOAD_SPARE)
    throw UpdateError("There isn't enough free disk space to download the update.");

  progress("downloading", "Downloading Pelbo PC " + v, v, 0);
  Downloader download = with.download ? with.download
                                      : [](const std::string& url, const fs::path& target, long long cap,
                                           const DownloadProgress& report) { return _download_file(url, target, cap, report); };
  download_release_to(release, zip, download, [&v](long long done, long long announced) {
    int percent = announced > 0 ? static_cast<int>(std::min<long long>(done, announced) * 100 / announced) : 0;
    progress("downloading", "Downloading Pelbo PC " + v, v, percent);
  });

  progress("installing", "Preparing Pelbo PC " + v, v, 100);
  refuse_if_theirs(staging);
  remove_if_ours(staging);
  // A staging folder of this run: marked, or still empty.
  auto drop_staging = [&staging] {
    remove_if_ours(staging);
    std::error_code ec;
    fs::remove(staging, ec);
  };
  fs::path payload;
  try {
    fs::create_directories(staging);
    mark(staging);
    payload = extract_release(zip, staging);
    std::string error = write_file_atomic(payload / "version.txt", v + "\n");
    if (!error.empty()) throw std::runtime_error(error);
    // The payload becomes the install folder, and the install folder F.old.
    mark(payload);
    mark(install_dir);
  } catch (const UpdateError&) {
    drop_staging();
    throw;
  } catch (...) {
    std::string kind = failure_kind();
    drop_staging();
    throw UpdateError("I couldn't unpack the update next to Pelbo PC (" + kind + ").");
  }

  UpdatePlan plan;
  plan.version = v;
  plan.install_dir = install_dir;
  plan.payload_dir = payload;
  plan.staging_dir = staging;
  plan.launch_args = with.launch_args;
  plan.log_file = work / "update.log";
  plan.result_file = work / "update_result.json";
  plan.exit_wait_sec = with.exit_wait_sec;
  plan.health_sec = with.health_sec;
  fs::remove(plan.result_file, ec);

  try {
    auto [script, plan_file] = write_updater(plan, work);
    if (with.launch) with.launch(script, plan_file);
    else _launch_updater(script, plan_file);
  } catch (...) {
    std::string kind = failure_kind();
    drop_staging();
    throw UpdateError("I couldn't start the update helper (" + kind + ").");
  }
  fs::remove(zip, ec);

  progress("restarting", "Restarting Pelbo PC to finish updating to " + v, v, 100);
  // Not waited on: with no copy listening the script closes the process
  // itself once its wait for the exit is over.
  if (with.request_exit) with.request_exit();
  else _request_exit();
  return Json{{"success", true}, {"version", v}, {"message", "Pelbo PC " + v + " is ready; restarting to finish the update."}};
}

bool apply_lock_held() { return g_apply_lock; }

Json start_install(const Json& info, const std::string& current, const fs::path& install_dir,
                   const UpdateCollaborators& with) {
  std::string latest = check_release_info(info).version;
  bool expected = false;
  if (!g_apply_lock.compare_exchange_strong(expected, true))
    return Json{{"success", true},
                {"started", false},
                {"in_progress", true},
                {"progress", apply_progress().to_json()},
                {"message", "An update is already being installed."}};
  progress("downloading", "Downloading Pelbo PC " + latest, latest, 0);
  try {
    spawn_thread("pelbo-update", [info, install_dir, with] { worker(info, install_dir, with); }).detach();
  } catch (...) {
    g_apply_lock = false;
    throw;
  }
  return Json{{"success", true},
              {"started", true},
              {"current", current},
              {"latest", latest},
              {"message", "Downloading Pelbo PC " + latest + " now. It will restart by itself in a few minutes."}};
}

Json pc_update_apply(const Json& /*payload*/) {
  std::string current = version::current_version();
  auto refuse = [&current](const std::string& error) {
    return Json{{"success", false}, {"current", current}, {"error", error}};
  };
  std::string problem = install_problem();
  if (!problem.empty()) return refuse(problem);
  Json info = fetch_latest();
  if (member(info, "success") != true) {
    std::string error = trim(text(member(info, "error")));
    return refuse(error.empty() ? "Couldn't check for updates." : error);
  }
  std::string latest = without_v(trim(text(member(info, "version"))));
  if (!version::is_newer(latest, current))
    return Json{{"success", true},
                {"updated", false},
                {"current", current},
                {"latest", latest},
                {"message", "Pelbo PC " + current + " is already the latest version."}};
  try {
    check_release_info(info);
  } catch (const UpdateError& e) {
    Json answer = refuse(e.what());
    answer["latest"] = latest;
    return answer;
  }
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(program_paths().exe_dir, ec);
  if (ec) folder = program_paths().exe_dir;
  return start_install(info, current, folder);
}

void cleanup_leftovers() {
  if (!program_paths().packaged || apply_lock_held()) return;
  cleanup_leftovers(program_paths().exe_dir, UPDATES_DIR());
}

void cleanup_leftovers(const fs::path& install_dir, const fs::path& updates_dir) {
  if (apply_lock_held() || !install_problem(install_dir).empty()) return;
  for (const char* suffix : {".old", ".update", ".failed"}) {
    const fs::path folder = sibling(install_dir, suffix);
    if (!remove_if_ours(folder)) log_left_alone(folder);
  }
  std::error_code ec;
  for (fs::directory_iterator it(updates_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (it->is_directory(e2) && path_utf8(it->path().filename()).starts_with("v")) remove_tree(it->path());
  }
}

}  // namespace pelbo::updater_skill
