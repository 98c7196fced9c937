#include "skills/updater_skill.h"

#include <algorithm>
#include <fstream>
#include <mutex>

#include "base/paths.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/processes.h"
#include "skills/updater_apply.h"
#include "skills/updater_download.h"
#include "skills/updater_hub.h"
#include "version.h"

#ifndef PELBO_DEFAULT_UPDATE_REPO
#define PELBO_DEFAULT_UPDATE_REPO ""
#endif

namespace pelbo::updater_skill {

namespace fs = std::filesystem;

namespace {

std::mutex g_progress_mutex;
UpdateProgress g_progress;

std::mutex g_probe_mutex;
WriteProbe g_probe;

constexpr const char* NO_RELEASE = "The hub has no release to offer yet.";

bool dotted_digits(std::string_view text) {
  auto groups = split(text, '.');
  if (groups.empty() || groups.size() > 4) return false;
  for (const auto& g : groups) {
    if (g.empty()) return false;
    for (char c : g)
      if (c < '0' || c > '9') return false;
  }
  return true;
}

bool real_write_probe(const fs::path& folder) {
  fs::path probe = folder / (".pelbo-write-test-" + std::to_string(platform::processes().own_pid()));
  bool ok = false;
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (out) {
      out.put('x');
      out.close();
      ok = !out.fail();
    }
  }
  std::error_code ec;
  bool existed = fs::remove(probe, ec);
  return ok && existed && !ec;
}

bool can_write(const fs::path& folder) {
  WriteProbe probe;
  {
    std::lock_guard lock(g_probe_mutex);
    probe = g_probe;
  }
  try {
    return probe ? probe(folder) : real_write_probe(folder);
  } catch (...) {
    return false;
  }
}

fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? p : r;
}

Json failure(const std::string& error) { return Json{{"success", false}, {"error", error}}; }

}  // namespace

std::string without_v(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == 'v' || text[i] == 'V')) ++i;
  return std::string(text.substr(i));
}

const std::string& DEFAULT_REPO() {
  static const std::string repo = PELBO_DEFAULT_UPDATE_REPO;
  return repo;
}

fs::path UPDATES_DIR() { return program_paths().data_dir / "updates"; }
fs::path STATE_FILE() { return program_paths().data_dir / "update_state.json"; }

Json UpdateProgress::to_json() const {
  return Json{{"state", state}, {"message", message}, {"version", version}, {"percent", percent}};
}

UpdateProgress apply_progress() {
  std::lock_guard lock(g_progress_mutex);
  return g_progress;
}

void set_apply_progress(const UpdateProgress& progress) {
  std::lock_guard lock(g_progress_mutex);
  g_progress = progress;
}

void set_write_probe(WriteProbe probe) {
  std::lock_guard lock(g_probe_mutex);
  g_probe = std::move(probe);
}

Json fetch_latest(const std::string& platform) {
  auto [base, key] = _hub();
  if (base.empty() || key.empty()) return failure("This PC isn't connected to a Pelbo hub yet, so I can't look for updates.");
  JsonAnswer answer = _http_json("GET", base + "/api/v1/update/latest?platform=" + percent_encode(platform), key, std::nullopt, 10);
  if (answer.status == 0) return failure("I couldn't reach the Pelbo hub to look for updates.");
  if (answer.status == 401 || answer.status == 403)
    return failure("The hub didn't accept this PC's key, so I couldn't look for updates.");
  if (answer.status == 404) return failure("This Pelbo hub doesn't offer app updates yet.");
  if (!answer.body || !answer.body->is_object() || answer.status >= 400)
    return failure("The hub couldn't tell me what the latest version is right now.");
  const Json& info = *answer.body;
  const Json& success = member(info, "success");
  if (success.is_boolean() && !success.get<bool>()) {
    std::string error = trim(text(member(info, "error")));
    if (error.empty()) error = trim(text(member(info, "message")));
    if (error.empty()) error = NO_RELEASE;
    return failure(_clip(error, 200));
  }
  if (trim(text(member(info, "version"))).empty()) return failure(NO_RELEASE);
  return info;
}

Json pc_update_check(const Json& /*payload*/) {
  std::string current = version::current_version();
  Json info = fetch_latest();
  if (member(info, "success") != true) {
    std::string error = text(member(info, "error"));
    if (trim(error).empty()) error = "Couldn't check for updates.";
    return Json{{"success", false}, {"current", current}, {"error", error}};
  }
  std::string latest = without_v(trim(text(member(info, "version"))));
  bool available = version::is_newer(latest, current);
  Json result = {{"success", true},
                 {"current", current},
                 {"latest", latest},
                 {"update_available", available},
                 {"notes", _clip(text(member(info, "notes")), 800)},
                 {"size", member(info, "size")},
                 {"published_at", member(info, "published_at")}};
  if (available) {
    std::string problem = install_problem();
    result["can_install"] = problem.empty();
    if (!problem.empty()) result["install_problem"] = problem;
    result["message"] = "Pelbo PC " + latest + " is available (this PC has " + current + ").";
  } else {
    result["message"] = "Pelbo PC " + current + " is up to date.";
  }
  UpdateProgress progress = apply_progress();
  if (progress.state == "downloading" || progress.state == "installing") result["update_in_progress"] = progress.to_json();
  return result;
}

std::string install_problem() {
  const ProgramPaths& paths = program_paths();
  if (!paths.packaged)
    return "This copy of Pelbo PC runs from source code, not from an installed ZavirOV.exe, so it can't update "
           "itself. Download the latest version from the Pelbo website.";
  return install_problem(paths.exe_dir);
}

std::string install_problem(const fs::path& given) {
  fs::path folder = resolved(given);
  std::error_code ec;
  if (!fs::is_regular_file(folder / EXE_NAME, ec)) return std::string("I can't find ") + EXE_NAME + " in the install folder.";
  if (!folder.has_relative_path() || folder == folder.root_path())
    return "Pelbo PC is installed in the top of a drive, which isn't safe to replace.";
  std::string name = path_utf8(folder.filename());
  if (to_lower_ascii(name).find("pelbo") == std::string::npos)
    return "Pelbo PC is running from a folder called '" + utf8::substr(name, 0, 40) +
           "' that isn't its own, and an update replaces the whole folder. Put Pelbo PC in a folder of its own (such "
           "as 'Pelbo PC'), or run the new installer yourself.";
  const char* what = nullptr;
  if (!can_write(folder)) what = "the Pelbo PC folder";
  else if (!can_write(folder.parent_path())) what = "the folder that contains it";
  if (what)
    return std::string("I don't have permission to change ") + what +
           ", so I can't update Pelbo PC there. Install it in your user folder, or run the new installer yourself.";
  return "";
}

std::string normalise_sha256(std::string_view value) {
  std::string v = to_lower_ascii(trim(value));
  if (v.starts_with("sha256:")) v = v.substr(7);
  if (v.size() != 64) return "";
  for (char c : v)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return "";
  return v;
}

ReleaseCheck check_release_info(const Json& info) {
  ReleaseCheck r;
  r.version = without_v(trim(text(member(info, "version"))));
  if (!dotted_digits(r.version)) throw UpdateError("The hub gave me a version number I don't understand.");
  r.url = trim(text(member(info, "url")));
  if (r.url.empty()) throw UpdateError("The hub has no Windows download for this release yet.");
  check_download_url(r.url, true);
  r.sha256 = normalise_sha256(text(member(info, "sha256")));
  if (r.sha256.empty()) throw UpdateError("The hub didn't give a checksum for this download, so I can't check it's genuine.");
  long long size = 0;
  const Json& s = member(info, "size");
  // Sizes past the largest download all give the largest cap.
  if (s.is_number_unsigned()) size = static_cast<long long>(std::min<unsigned long long>(s.get<unsigned long long>(), MAX_DOWNLOAD));
  else if (s.is_number_integer()) size = s.get<long long>();
  else if (s.is_number_float() && s.get<double>() > 0) size = static_cast<long long>(std::min<double>(s.get<double>(), MAX_DOWNLOAD));
  if (size > 0) r.cap = std::min<long long>(MAX_DOWNLOAD, static_cast<long long>(static_cast<double>(size) * 1.05) + 1048576);
  return r;
}

skills::SkillTable SKILLS() { return {{"pc_update_check", pc_update_check}, {"pc_update_apply", pc_update_apply}}; }

}  // namespace pelbo::updater_skill
