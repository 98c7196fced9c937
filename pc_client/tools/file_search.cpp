#include "tools/file_search.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>

#include "base/numfmt.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "platform/app_catalog.h"
#include "platform/platform.h"
#include "tools/file_operations.h"

namespace pelbo::file_search {

const std::map<std::string, std::vector<std::string>> KINDS = {
    {"video", {".ts", ".3gp", ".avi", ".flv", ".m4v", ".mkv", ".mov", ".mp4", ".mpg", ".wmv", ".mpeg", ".webm"}},
    {"audio", {".aac", ".m4a", ".mp3", ".ogg", ".wav", ".wma", ".flac", ".opus"}},
    {"image", {".bmp", ".gif", ".jpg", ".png", ".tif", ".heic", ".jpeg", ".tiff", ".webp"}},
    {"document", {".md", ".csv", ".doc", ".odt", ".pdf", ".ppt", ".txt", ".xls", ".docx", ".pptx", ".xlsx"}},
};

const std::vector<std::string> SKIP_DIRS = {
    ".git",        "venv",         "node_modules", "$recycle.bin", "program files", "program files (x86)",
    "programdata", "system volume information",     "appdata",     "windows",       ".venv",
    "__pycache__", "site-packages"};

const std::vector<std::pair<std::string, std::vector<std::string>>> APP_EXES = {
    {"vlc", {"%ProgramFiles%\\VideoLAN\\VLC\\vlc.exe", "%ProgramFiles(x86)%\\VideoLAN\\VLC\\vlc.exe"}},
    {"mpc", {"%ProgramFiles%\\MPC-HC\\mpc-hc64.exe", "%ProgramFiles(x86)%\\MPC-HC\\mpc-hc.exe"}},
    {"potplayer", {"%ProgramFiles%\\DAUM\\PotPlayer\\PotPlayerMini64.exe"}},
    {"notepad++", {"%ProgramFiles%\\Notepad++\\notepad++.exe"}},
    {"word", {"%ProgramFiles%\\Microsoft Office\\root\\Office16\\WINWORD.EXE"}},
    {"excel", {"%ProgramFiles%\\Microsoft Office\\root\\Office16\\EXCEL.EXE"}},
};

namespace {

Json fail(const std::string& error) { return Json{{"success", false}, {"error", error}}; }

bool contains_ci(const std::string& text, const std::string& part) {
  return to_lower_ascii(text).find(to_lower_ascii(part)) != std::string::npos;
}

bool has_suffix(const std::string& name, const std::vector<std::string>& suffixes) {
  const std::string ext = to_lower_ascii(path_utf8(utf8_path(name).extension()));
  return std::find(suffixes.begin(), suffixes.end(), ext) != suffixes.end();
}

// Programs and scripts that opening would run.
const std::vector<std::string> RUNNABLE = {".exe", ".bat", ".cmd", ".ps1", ".msi", ".lnk", ".vbs", ".js", ".scr"};

// A program's name without its folder or suffix, for either system's paths.
std::string program_stem(const std::string& exe) {
  auto parts = file_operations::path_components(exe, true);
  std::string name = parts.empty() ? exe : parts.back();
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

platform::ScreenSource& screen_of(const Environment& env) { return env.screen ? *env.screen : platform::system_screen(); }

struct Longest {
  size_t i, j, size;
};

// The longest run of a[alo..ahi) that also stands in b[blo..bhi), the
// earliest in a (then in b) among equal lengths. `positions_in_b` holds the
// positions of each byte in b, without the popular bytes; a run found over
// the others is then widened over equal bytes on both sides.
Longest longest_match(std::string_view a, std::string_view b,
                      const std::array<std::vector<size_t>, 256>& positions_in_b,
                      size_t alo, size_t ahi, size_t blo, size_t bhi) {
  size_t besti = alo, bestj = blo, bestsize = 0;
  std::unordered_map<size_t, size_t> j2len, next;
  for (size_t i = alo; i < ahi; ++i) {
    next.clear();
    for (size_t j : positions_in_b[static_cast<unsigned char>(a[i])]) {
      if (j < blo) continue;
      if (j >= bhi) break;
      auto prev = j > 0 ? j2len.find(j - 1) : j2len.end();
      size_t k = (prev == j2len.end() ? 0 : prev->second) + 1;
      next[j] = k;
      if (k > bestsize) {
        besti = i - k + 1;
        bestj = j - k + 1;
        bestsize = k;
      }
    }
    std::swap(j2len, next);
  }
  // Popular bytes are not junk: the match grows over equal ones on both sides.
  while (besti > alo && bestj > blo && a[besti - 1] == b[bestj - 1]) {
    --besti;
    --bestj;
    ++bestsize;
  }
  while (besti + bestsize < ahi && bestj + bestsize < bhi && a[besti + bestsize] == b[bestj + bestsize]) ++bestsize;
  return {besti, bestj, bestsize};
}

std::vector<platform::WindowEntry> visible_windows(const std::function<bool(const platform::WindowEntry&)>& want) {
  std::vector<platform::WindowEntry> out;
  for (const auto& w : platform::window_control().top_level_windows()) {
    if (w.visible && want(w)) out.push_back(w);
  }
  return out;
}

// The new window of an opened file, polled for up to WINDOW_WAIT_SEC.
std::optional<platform::WindowHandle> wait_for_window(long long pid, const std::string& stem, const std::string& app,
                                                      const Environment& env) {
  const std::string stem_part = stem.substr(0, 20);
  env.sleeper->sleep_for(WINDOW_POLL_SEC);
  const double deadline = env.clock->monotonic() + WINDOW_WAIT_SEC;
  while (true) {
    std::vector<platform::WindowEntry> found;
    if (pid) found = visible_windows([&](const auto& w) { return w.pid == pid && !w.title.empty(); });
    if (found.empty() && !stem_part.empty())
      found = visible_windows([&](const auto& w) { return contains_ci(w.title, stem_part); });
    if (found.empty() && !app.empty()) found = visible_windows([&](const auto& w) { return contains_ci(w.title, app); });
    if (!found.empty()) return found.front().handle;
    if (env.clock->monotonic() >= deadline) return std::nullopt;
    env.sleeper->sleep_for(WINDOW_POLL_SEC);
  }
}

struct Hit {
  double score;
  fs::file_time_type time;
  fs::path path;
};

// Walks one root top-down; false once the deadline has passed.
bool walk(const fs::path& dir, int depth, int max_depth, const std::string& query,
          const std::vector<std::string>* suffixes, double deadline, const Clock& clock, std::set<fs::path>& seen,
          std::vector<Hit>& hits) {
  if (clock.monotonic() >= deadline) return false;
  std::error_code ec;
  std::vector<fs::path> subdirs;
  for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code e2;
    const fs::path p = it->path();
    const std::string name = path_utf8(p.filename());
    if (it->is_directory(e2) && !it->is_symlink(e2)) {
      const std::string lower = to_lower_ascii(name);
      if (lower.rfind('.', 0) != 0 && std::find(SKIP_DIRS.begin(), SKIP_DIRS.end(), lower) == SKIP_DIRS.end())
        subdirs.push_back(p);
      continue;
    }
    if (!it->is_regular_file(e2) || (suffixes && !has_suffix(name, *suffixes))) continue;
    const double s = score(query, name);
    if (s <= 0 || seen.count(p)) continue;
    auto t = fs::last_write_time(p, e2);
    if (e2) continue;
    seen.insert(p);
    hits.push_back({s, t, p});
  }
  if (depth >= max_depth) return true;
  for (const fs::path& sub : subdirs) {
    if (!walk(sub, depth + 1, max_depth, query, suffixes, deadline, clock, seen, hits)) return false;
  }
  return true;
}

}  // namespace

Json FileMatch::to_json() const {
  return Json{{"name", name}, {"path", path}, {"folder", folder}, {"score", score}};
}

std::string normalise(std::string_view text) {
  std::string out;
  for (char c : text) {
    char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9')) out.push_back(l);
  }
  return out;
}

double similarity_ratio(std::string_view a, std::string_view b) {
  std::array<std::vector<size_t>, 256> positions_in_b;
  for (size_t j = 0; j < b.size(); ++j) positions_in_b[static_cast<unsigned char>(b[j])].push_back(j);
  // In a b of 200 bytes or more, a byte that fills over 1% of it (plus one)
  // is popular: no run starts on it.
  if (b.size() >= 200) {
    const size_t popular = b.size() / 100 + 1;
    for (auto& positions : positions_in_b) {
      if (positions.size() > popular) positions.clear();
    }
  }
  size_t matches = 0;
  std::vector<std::array<size_t, 4>> queue{{0, a.size(), 0, b.size()}};
  while (!queue.empty()) {
    auto [alo, ahi, blo, bhi] = queue.back();
    queue.pop_back();
    Longest m = longest_match(a, b, positions_in_b, alo, ahi, blo, bhi);
    if (!m.size) continue;
    matches += m.size;
    if (alo < m.i && blo < m.j) queue.push_back({alo, m.i, blo, m.j});
    if (m.i + m.size < ahi && m.j + m.size < bhi) queue.push_back({m.i + m.size, ahi, m.j + m.size, bhi});
  }
  const size_t total = a.size() + b.size();
  return total ? 2.0 * double(matches) / double(total) : 1.0;
}

double score(const std::string& query, const std::string& file_name) {
  const std::string q = normalise(query);
  const std::string n = normalise(path_utf8(utf8_path(file_name).stem()));
  if (q.empty() || n.empty()) return 0;
  if (q == n) return 1.0;
  if (n.find(q) != std::string::npos) return 0.9 - std::min(0.3, double(n.size() - q.size()) / 200.0);
  bool all_words = true;
  std::string word;
  const std::string lowered = to_lower_ascii(query) + " ";
  for (char c : lowered) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      word.push_back(c);
    } else if (!word.empty()) {
      all_words = all_words && n.find(word) != std::string::npos;
      word.clear();
    }
  }
  if (all_words) return 0.8;
  const double r = similarity_ratio(q, std::string_view(n).substr(0, q.size() + 4));
  return r >= 0.72 ? r * 0.75 : 0;
}

int walk_depth(const fs::path& root) { return path_utf8(root).size() <= 3 ? 3 : 6; }

std::vector<fs::path> search_roots(const std::string& raw_folder, const file_relay::FindContext& ctx) {
  std::error_code ec;
  std::vector<fs::path> base;
  for (const char* key : {"downloads", "desktop", "documents", "videos", "music", "pictures"}) {
    fs::path p = *file_operations::known_folder(key, ctx);
    if (fs::is_directory(p, ec)) base.push_back(p);
  }
  const std::string hint = file_relay::expand_user_and_vars(trim(raw_folder), ctx);
  if (!hint.empty()) {
    const fs::path as_path = utf8_path(hint);
    if (as_path.is_absolute() && fs::is_directory(as_path, ec)) return {as_path};
    auto parts = file_operations::path_components(hint, true);
    if (auto known = parts.empty() ? std::nullopt : file_operations::known_folder(to_lower_ascii(parts[0]), ctx);
        known && fs::is_directory(*known, ec)) {
      fs::path joined = *known;
      for (size_t i = 1; i < parts.size(); ++i) joined /= utf8_path(parts[i]);
      return {fs::is_directory(joined, ec) ? joined : *known};
    }
    const std::string wanted = normalise(hint);
    std::vector<fs::path> found;
    auto consider = [&](const fs::path& dir, bool descend) {
      for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
           it.increment(ec)) {
        std::error_code e2;
        if (!it->is_directory(e2)) continue;
        if (!wanted.empty() && normalise(path_utf8(it->path().filename())).find(wanted) != std::string::npos)
          found.push_back(it->path());
        if (descend) {
          for (fs::directory_iterator in(it->path(), fs::directory_options::skip_permission_denied, e2), stop;
               !e2 && in != stop; in.increment(e2)) {
            std::error_code e3;
            if (in->is_directory(e3) && !wanted.empty() &&
                normalise(path_utf8(in->path().filename())).find(wanted) != std::string::npos)
              found.push_back(in->path());
          }
        }
      }
      ec.clear();
    };
    for (const fs::path& root : base) consider(root, true);
    if (!found.empty()) return found;
  }
#ifdef _WIN32
  for (char letter = 'D'; letter <= 'H'; ++letter) {
    fs::path drive = std::string(1, letter) + ":\\";
    if (fs::is_directory(drive, ec)) base.push_back(drive);
  }
#endif
  return base;
}

Json find_files(const std::string& name, const std::string& folder, const std::string& kind, long long limit,
                const Environment& env) {
  if (trim(name).empty()) return fail("Which file? Give me (part of) its name.");
  auto k = KINDS.find(to_lower_ascii(trim(kind)));
  const std::vector<std::string>* suffixes = k == KINDS.end() ? nullptr : &k->second;
  const double deadline = env.clock->monotonic() + SEARCH_SECONDS;
  const std::vector<fs::path> roots = search_roots(folder, env.find);
  std::set<fs::path> seen;
  std::vector<Hit> hits;
  for (const fs::path& root : roots) {
    if (!walk(root, 0, walk_depth(root), name, suffixes, deadline, *env.clock, seen, hits)) break;
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.time > b.time;
  });
  if (hits.empty()) {
    Json searched = Json::array();
    for (const fs::path& r : roots) searched.push_back(path_utf8(r));
    const std::string where =
        trim(folder).empty() ? "Downloads, Desktop, Documents, Videos, Music, Pictures and the other drives" : folder;
    return Json{{"success", false}, {"error", "No file matching '" + name + "' in " + where + "."}, {"searched", searched}};
  }
  Json files = Json::array();
  for (size_t i = 0; i < hits.size() && i < size_t(std::max(1LL, limit)); ++i) {
    const Hit& h = hits[i];
    files.push_back(FileMatch{path_utf8(h.path.filename()), path_utf8(h.path), path_utf8(h.path.parent_path()),
                              round_half_even(h.score, 2)}
                        .to_json());
  }
  const std::string best = text(files[0]["name"]);
  return Json{{"success", true},
              {"files", files},
              {"message", "Found " + std::to_string(files.size()) + " match(es); best: " + best + "."}};
}

std::optional<std::string> find_app(const std::string& app) {
  std::string key = to_lower_ascii(trim(app));
  key = replace_all(replace_all(key, " media player", ""), ".exe", "");
  auto& catalog = platform::app_catalog();
  for (const auto& [k, paths] : APP_EXES) {
    if (k != key) continue;
    for (const std::string& p : paths) {
      std::string full = catalog.expand_environment(p);
      if (catalog.is_file(full)) return full;
    }
  }
  if (key.empty()) return std::nullopt;
  std::string registered = catalog.find_registered_app({key + ".exe"});
  if (!registered.empty()) return registered;
  return find_program(key);
}

std::vector<platform::MonitorArea> monitors(const Environment& env) {
  auto areas = screen_of(env).work_areas();
  std::stable_sort(areas.begin(), areas.end(), [](const auto& a, const auto& b) {
    if (a.primary != b.primary) return a.primary;
    return a.work.left < b.work.left;
  });
  return areas;
}

Json place_window(platform::WindowHandle window, long long monitor, bool maximize, const Environment& env) {
  auto& wc = platform::window_control();
  if (!wc.available()) return fail(platform::not_available("Window control"));
  const auto areas = monitors(env);
  if (monitor < 1 || monitor > static_cast<long long>(areas.size()))
    return fail("There's no screen " + std::to_string(monitor) + "; this PC has " + std::to_string(areas.size()) + ".");
  const platform::Rect& w = areas[size_t(monitor - 1)].work;
  if (!wc.place(window, w.left + 40, w.top + 40, std::max(400, w.width - 80), std::max(300, w.height - 80)))
    return fail("I couldn't move that window.");
  if (maximize) wc.maximize(window);
  wc.bring_to_front(window);
  return Json{{"success", true}};
}

Json open_with(const std::string& path, const std::string& app, std::optional<long long> monitor, bool fullscreen,
               const Environment& env) {
  std::optional<std::string> exe;
  long long pid = 0;
  if (!trim(app).empty()) {
    exe = find_app(app);
    if (!exe) return fail("I couldn't find " + app + " on this PC.");
    DetachedOptions options;
    options.argv = {*exe};
    if (fullscreen && contains_ci(*exe, "vlc")) options.argv.push_back("--fullscreen");
    options.argv.push_back(path);
    DetachedResult started = process_runner().start_detached(options);
    if (!started.started) return fail(started.error);
    pid = started.pid;
  } else {
    std::string error;
    if (!platform::app_catalog().shell_open(path, error)) return fail(error);
  }
  const fs::path file = utf8_path(path);
  std::string where;
  if (monitor && *monitor != 0) {
    const std::string n = std::to_string(*monitor);
    if (!platform::window_control().available()) {
      where = " (" + platform::not_available("Window control") + ")";
    } else if (auto window = wait_for_window(pid, path_utf8(file.stem()), trim(app), env)) {
      Json placed = place_window(*window, *monitor, true, env);
      where = succeeded(placed) ? " on screen " + n : " (" + text(placed["error"]) + ")";
    } else {
      where = " (I couldn't find its window to move it to screen " + n + ")";
    }
  }
  const std::string name = path_utf8(file.filename());
  const bool media = has_suffix(name, KINDS.at("video")) || has_suffix(name, KINDS.at("audio"));
  std::string app_name = "its default app";
  if (exe) {
    app_name = program_stem(*exe);
    if (contains_ci(*exe, "vlc")) app_name = to_upper_ascii(app_name);
  }
  return Json{{"success", true},
              {"path", path},
              {"message", std::string(media ? "Playing " : "Opened ") + name + " in " + app_name + where + "."}};
}

Json open_file_smart(const OpenRequest& req, const Environment& env) {
  std::optional<fs::path> file;
  bool exact = false;
  std::string name = trim(req.name);
  if (!trim(req.path).empty()) {
    auto found = file_operations::resolve(req.path, true, env.find);
    std::error_code ec;
    if (found.path && fs::exists(*found.path, ec)) {
      file = found.path;
      // Exact when no search was needed to find it.
      exact = file_operations::resolve(req.path, false, env.find).path == found.path;
    } else if (name.empty()) {
      auto parts = file_operations::path_components(req.path, true);
      if (!parts.empty()) name = trim(parts.back());
    }
  }
  if (!file && name.empty()) return fail("Which file should I open?");
  if (!file) {
    std::string kind = req.kind;
    const std::string app = to_lower_ascii(trim(req.app));
    if (trim(kind).empty() && (app == "vlc" || app == "mpc" || app == "potplayer")) kind = "video";
    Json res = find_files(name, req.folder, kind, 8, env);
    if (!succeeded(res) && !trim(kind).empty()) res = find_files(name, req.folder, "", 8, env);
    if (!succeeded(res)) return res;
    const Json& files = res["files"];
    const double best = files[0]["score"].get<double>();
    bool close_call = false;
    for (size_t i = 1; i < files.size(); ++i) {
      if (files[i]["name"] != files[0]["name"] && files[i]["score"].get<double>() >= best - AMBIGUOUS_MARGIN)
        close_call = true;
    }
    if (best < 1.0 && close_call) {
      Json five = Json::array();
      std::vector<std::string> names;
      for (size_t i = 0; i < files.size() && i < 5; ++i) {
        five.push_back(files[i]);
        names.push_back(text(files[i]["name"]));
      }
      return Json{{"success", false},
                  {"error", "AMBIGUOUS"},
                  {"files", five},
                  {"reply", "Several files match; ask the user which one: " + join(names, "; ")}};
    }
    file = utf8_path(text(files[0]["path"]));
  }
  const std::string file_name = path_utf8(file->filename());
  if (!exact && has_suffix(file_name, RUNNABLE))
    return fail(file_name + " is a program or script; I only start those when you give me their exact path.");
  std::error_code ec;
  if (fs::is_directory(*file, ec) && trim(req.app).empty()) {
    std::string error;
    if (!platform::app_catalog().shell_open(path_utf8(*file), error)) return fail(error);
    return Json{{"success", true}, {"path", path_utf8(*file)}, {"message", "Opened the " + file_name + " folder."}};
  }
  return open_with(path_utf8(*file), req.app, req.monitor, req.fullscreen, env);
}

Json move_window(const std::string& target, long long monitor, const Environment& env) {
  if (!platform::window_control().available()) return fail(platform::not_available("Window control"));
  if (trim(target).empty()) return fail("Which window should I move?");
  auto found = visible_windows([&](const auto& w) { return contains_ci(w.title, target); });
  if (found.empty()) return fail("No open window matches '" + target + "'.");
  Json placed = place_window(found.front().handle, monitor, true, env);
  if (!succeeded(placed)) return placed;
  return Json{{"success", true}, {"message", "Moved " + target + " to screen " + std::to_string(monitor) + "."}};
}

}  // namespace pelbo::file_search
