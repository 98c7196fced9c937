#include "tools/file_operations.h"

#include <algorithm>
#include <chrono>
#include <fstream>

#include "base/files.h"
#include "base/numfmt.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/file_shell.h"
#include "tools/file_formats.h"

namespace pelbo::file_operations {

const std::vector<std::string> TEXT_SUFFIXES = {".txt",  ".md",  ".log", ".csv", ".json", ".xml", ".html", ".css",
                                                ".ini",  ".cfg", ".env", ".yml", ".yaml", ".sql", ".bat",  ".ps1",
                                                ".js",   ".ts",  ".java", ".kt", ".dart", ".py"};

namespace {

using file_relay::FindContext;

Json fail(const std::string& error) { return Json{{"success", false}, {"error", error}}; }

Json done(const std::string& message, const std::optional<fs::path>& path = std::nullopt) {
  Json j{{"success", true}, {"message", message}};
  if (path) j["path"] = path_utf8(*path);
  return j;
}

std::string name_of(const fs::path& p) {
  std::string n = path_utf8(p.filename());
  return n.empty() ? path_utf8(p) : n;
}

std::string display(const fs::path& p, const FindContext& ctx) {
  return display_path(path_utf8(p), path_utf8(ctx.home), ON_WINDOWS);
}

bool has_suffix_in(const fs::path& p, std::initializer_list<const char*> suffixes) {
  const std::string ext = to_lower_ascii(path_utf8(p.extension()));
  return std::any_of(suffixes.begin(), suffixes.end(), [&](const char* s) { return ext == s; });
}

bool lower_ascii_equal(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

double seconds_since_epoch(fs::file_time_type t) {
  auto sys = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration<double>(sys.time_since_epoch()).count();
}

Json or_null(const std::optional<unsigned long long>& bytes) {
  if (!bytes) return nullptr;
  return round_half_even(double(*bytes) / 1e9, 1);
}

bool is_drive_root(const fs::path& p) { return p.has_root_path() && !p.has_relative_path(); }

// Copies a file with its times; a folder with its whole tree.
void copy_tree(const fs::path& from, const fs::path& to, bool overwrite) {
  const auto file_opts = overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none;
  auto copy_one = [&](const fs::path& src, const fs::path& dst) {
    if (fs::is_symlink(fs::symlink_status(src))) {
      if (overwrite && fs::exists(fs::symlink_status(dst))) fs::remove(dst);
      fs::copy_symlink(src, dst);
      return;
    }
    fs::copy_file(src, dst, file_opts);
    fs::last_write_time(dst, fs::last_write_time(src));
  };
  if (!fs::is_directory(from)) return copy_one(from, to);
  fs::create_directories(to);
  for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path dst = to / it->path().lexically_relative(from);
    if (it->is_directory() && !it->is_symlink()) fs::create_directories(dst);
    else copy_one(it->path(), dst);
  }
}

// The list answer: the newest 40 entries of a folder.
Json list_answer(const fs::path& dir, const FindContext& ctx) {
  struct Item {
    std::string name;
    bool folder;
    Json size;
    fs::file_time_type time;
  };
  std::vector<Item> items;
  size_t count = 0;
  for (const auto& e : fs::directory_iterator(dir, fs::directory_options::skip_permission_denied)) {
    ++count;
    std::error_code ec;
    const bool folder = e.is_directory(ec);
    auto t = fs::last_write_time(e.path(), ec);
    if (ec) continue;
    Json size = nullptr;
    if (!folder) {
      auto s = fs::file_size(e.path(), ec);
      if (ec) continue;
      size = s;
    }
    items.push_back({name_of(e.path()), folder, size, t});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.time > b.time; });
  Json list = Json::array();
  for (size_t i = 0; i < items.size() && i < LIST_ANSWER_LIMIT; ++i)
    list.push_back({{"name", items[i].name}, {"folder", items[i].folder}, {"size", items[i].size}});
  return Json{{"success", true},
              {"path", path_utf8(dir)},
              {"items", list},
              {"message", display(dir, ctx) + " has " + std::to_string(count) + " items (newest first)."}};
}

Json read_file_answer(const fs::path& file, long long max_chars) {
  const size_t limit = std::clamp<size_t>(max_chars > 0 ? size_t(max_chars) : 0, READ_LIMIT, FULL_READ_LIMIT);
  const std::string name = name_of(file);
  std::string text;
  bool cut = false;
  if (has_suffix_in(file, {".docx"})) {
    auto r = file_formats::read_docx(file);
    if (!r.ok) return fail(r.error);
    text = std::move(r.text);
  } else if (has_suffix_in(file, {".pdf"})) {
    auto r = file_formats::read_pdf(file, limit > READ_LIMIT ? PDF_PAGES_FULL : PDF_PAGES);
    if (!r.ok) return fail(r.error);
    text = std::move(r.text);
    cut = r.cut;
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("I couldn't open " + name + ".");
    std::string bytes(limit * 4, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    const bool text_suffix = std::any_of(TEXT_SUFFIXES.begin(), TEXT_SUFFIXES.end(), [&](const std::string& s) {
      return to_lower_ascii(path_utf8(file.extension())) == s;
    });
    if (!text_suffix && bytes.substr(0, 4096).find('\0') != std::string::npos)
      return fail(name + " isn't a text file, so I can't read it out.");
    // Bytes beyond what was read mean the text goes on.
    cut = in.peek() != std::char_traits<char>::eof();
    text = utf8::sanitize(bytes);
  }
  const bool truncated = cut || utf8::length(text) > limit;
  return Json{{"success", true},
              {"path", path_utf8(file)},
              {"content", utf8::substr(text, 0, limit)},
              {"truncated", truncated},
              {"message", "Read " + name + (truncated ? " (first part)." : ".")}};
}

Json write_op(const std::string& path, const std::string& content, bool overwrite, const FindContext& ctx) {
  Resolved r = resolve(path, false, ctx);
  if (!r.path) return fail(r.error);
  const fs::path target = *r.path;
  if (fs::exists(fs::symlink_status(target)) && !overwrite)
    return fail(display(target, ctx) + " already exists. Say if it should be replaced.");
  fs::create_directories(target.parent_path());
  std::string error;
  if (has_suffix_in(target, {".docx"})) {
    error = file_formats::write_docx(target, content);
  } else {
    // Line ends become CR LF, once: a CR LF already there stays as it is.
    error = write_file_atomic(target, replace_all(replace_all(content, "\r\n", "\n"), "\n", "\r\n"));
  }
  if (!error.empty()) return fail("I couldn't save " + name_of(target) + ": " + error);
  return done("Saved " + name_of(target) + " in " + display(target.parent_path(), ctx) + ".", target);
}

Json move_or_copy(const std::string& op, const fs::path& src, const std::string& destination, bool overwrite,
                  const FindContext& ctx) {
  const std::string name = name_of(src);
  if (trim(destination).empty()) return fail("Where should I " + op + " " + name + "?");
  Resolved d = resolve(destination, false, ctx);
  if (!d.path) return fail(d.error);
  fs::path target = *d.path;
  // A destination folder is made only once nothing refuses the move.
  if (fs::is_directory(target) || !target.has_extension()) target /= src.filename();
  if (fs::exists(fs::symlink_status(target)) && !overwrite)
    return fail(display(target, ctx) + " already exists. Say if it should be replaced.");
  if (fs::is_directory(src) && is_within(path_utf8(fs::weakly_canonical(src)),
                                         path_utf8(fs::weakly_canonical(target)), ON_WINDOWS))
    return fail("I can't " + op + " " + name + " into itself.");
  fs::create_directories(target.parent_path());
  if (op == "copy") {
    copy_tree(src, target, overwrite);
    return done("Copied " + name + " to " + display(target.parent_path(), ctx) + ".", target);
  }
  std::error_code ec;
  fs::rename(src, target, ec);
  if (ec == std::errc::cross_device_link) {
    copy_tree(src, target, overwrite);
    fs::remove_all(src);
  } else if (ec) {
    throw fs::filesystem_error("move", src, target, ec);
  }
  return done("Moved " + name + " to " + display(target.parent_path(), ctx) + ".", target);
}

Json unzip_op(const fs::path& archive, const std::string& destination, const FindContext& ctx) {
  fs::path target = archive.parent_path() / archive.stem();
  if (!trim(destination).empty()) {
    Resolved d = resolve(destination, false, ctx);
    if (!d.path) return fail(d.error);
    target = *d.path;
  }
  std::vector<std::string> members;
  std::string error;
  if (!file_formats::zip_members(archive, members, error)) return fail(error);
  const fs::path base = fs::weakly_canonical(fs::absolute(target));
  std::vector<fs::path> places;
  for (const std::string& m : members) {
    auto parts = member_components(m);
    fs::path place = base;
    for (const std::string& p : parts.value_or(std::vector<std::string>{})) place /= utf8_path(p);
    place = fs::weakly_canonical(place);
    if (!parts || !is_within(path_utf8(base), path_utf8(place), ON_WINDOWS))
      return fail(name_of(archive) + " has unsafe paths; not extracting.");
    places.push_back(place);
  }
  error = file_formats::check_unpacked_size(archive);
  if (!error.empty()) return fail(error);
  fs::create_directories(base);
  error = file_formats::extract_zip(archive, places);
  if (!error.empty()) return fail(error);
  return done("Extracted " + name_of(archive) + " to " + display(target, ctx) + ".", target);
}

Json existing_source_op(const std::string& op, const fs::path& src, const std::string& destination, bool overwrite,
                        long long max_chars, const FindContext& ctx) {
  const std::string name = name_of(src);
  if (op == "read") return fs::is_directory(src) ? list_answer(src, ctx) : read_file_answer(src, max_chars);
  if (op == "move" || op == "copy") return move_or_copy(op, src, destination, overwrite, ctx);
  if (op == "rename") {
    auto parts = path_components(trim(destination), true);
    if (parts.empty()) return fail("What should the new name be?");
    const fs::path sibling = src.parent_path() / utf8_path(parts.back());
    if (fs::exists(fs::symlink_status(sibling))) return fail(parts.back() + " already exists there.");
    fs::rename(src, sibling);
    return done("Renamed " + name + " to " + parts.back() + ".", sibling);
  }
  if (op == "zip") {
    fs::path base = src.parent_path() / src.stem();
    if (!trim(destination).empty()) {
      Resolved d = resolve(destination, false, ctx);
      if (!d.path) return fail(d.error);
      base = *d.path;
    }
    const fs::path archive = base.replace_extension(".zip");
    fs::create_directories(archive.parent_path());
    std::string error = file_formats::write_zip(src, archive);
    if (!error.empty()) return fail("I couldn't zip " + name + ": " + error);
    return done("Zipped " + name + " into " + name_of(archive) + " in " + display(archive.parent_path(), ctx) + ".",
                archive);
  }
  if (op == "unzip") return unzip_op(src, destination, ctx);
  if (op == "delete") {
    std::string error = platform::file_shell().move_to_recycle_bin(path_utf8(src));
    if (!error.empty()) return fail(error);
    return done("Moved " + name + " to the Recycle Bin (you can restore it from there).");
  }
  return fail("Unknown file operation '" + op + "'.");
}

}  // namespace

bool is_absolute_path(const std::string& s, bool windows) {
  if (!windows) return !s.empty() && s[0] == '/';
  if (!s.empty() && (s[0] == '\\' || s[0] == '/')) return true;
  return s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' && (s[2] == '\\' || s[2] == '/');
}

std::vector<std::string> path_components(const std::string& text, bool windows) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == '/' || (windows && c == '\\')) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

bool is_within(const std::string& outer, const std::string& inner, bool windows) {
  auto a = path_components(outer, windows);
  auto b = path_components(inner, windows);
  if (b.size() < a.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const bool same = windows ? std::equal(a[i].begin(), a[i].end(), b[i].begin(), b[i].end(), lower_ascii_equal)
                              : a[i] == b[i];
    if (!same) return false;
  }
  return true;
}

std::optional<std::vector<std::string>> member_components(const std::string& member) {
  if (is_absolute_path(member, true) || is_absolute_path(member, false)) return std::nullopt;
  if (member.size() >= 2 && member[1] == ':') return std::nullopt;  // "C:x": relative to a drive
  return path_components(member, true);
}

std::string display_path(const std::string& path, const std::string& home, bool windows) {
  if (!home.empty() && is_within(home, path, windows)) {
    auto all = path_components(path, windows);
    std::vector<std::string> rest(all.begin() + long(path_components(home, windows).size()), all.end());
    const std::string sep = windows ? "\\" : "/";
    return "~" + sep + join(rest, sep);
  }
  return path;
}

std::optional<fs::path> known_folder(const std::string& key, const FindContext& ctx) {
  using platform::KnownFolder;
  struct Place {
    std::vector<const char*> keys;
    KnownFolder id;
    const char* name;
    bool redirected;
  };
  static const std::vector<Place> places = {
      {{"downloads", "download"}, KnownFolder::downloads, "Downloads", false},
      {{"documents", "docs"}, KnownFolder::documents, "Documents", true},
      {{"desktop"}, KnownFolder::desktop, "Desktop", true},
      {{"pictures", "photos"}, KnownFolder::pictures, "Pictures", true},
      {{"music"}, KnownFolder::music, "Music", false},
      {{"videos"}, KnownFolder::videos, "Videos", false},
  };
  if (key == "home") return ctx.home;
  if (key == "screenshots") return ctx.home / "Pictures" / "Screenshots";
  for (const Place& p : places) {
    if (std::none_of(p.keys.begin(), p.keys.end(), [&](const char* k) { return key == k; })) continue;
    std::error_code ec;
    if (auto sys = platform::file_shell().known_folder(p.id); sys && fs::is_directory(utf8_path(*sys), ec))
      return utf8_path(*sys);
    const fs::path own = ctx.home / p.name;
    if (p.redirected && ctx.onedrive && !ctx.onedrive->empty() && !fs::exists(own, ec)) {
      const fs::path moved = utf8_path(*ctx.onedrive) / p.name;
      if (fs::is_directory(moved, ec)) return moved;
    }
    return own;
  }
  return std::nullopt;
}

Resolved resolve(const std::string& raw, bool must_exist, const FindContext& ctx) {
  std::string s = trim(raw);
  while (!s.empty() && s.front() == '"') s.erase(0, 1);
  while (!s.empty() && s.back() == '"') s.pop_back();
  s = file_relay::expand_user_and_vars(s, ctx);
  if (s.empty()) return {std::nullopt, "No path given."};
  std::error_code ec;
  if (is_absolute_path(s, ON_WINDOWS)) {
    fs::path p = utf8_path(s);
    if (must_exist && !fs::exists(fs::symlink_status(p, ec))) return {std::nullopt, "There's nothing at " + s + "."};
    return {p, ""};
  }
  auto parts = path_components(s, true);
  auto join_rest = [&](fs::path base, size_t from) {
    for (size_t i = from; i < parts.size(); ++i) base /= utf8_path(parts[i]);
    return base;
  };
  if (auto folder = parts.empty() ? std::nullopt : known_folder(to_lower_ascii(parts[0]), ctx))
    return {join_rest(*folder, 1), ""};
  if (must_exist) {
    auto found = file_relay::find_file(s, "", ctx);
    if (!found.file) return {std::nullopt, found.error};
    return {*found.file, ""};
  }
  return {join_rest(*known_folder("documents", ctx), 0), ""};
}

Json manage_file(const std::string& raw_op, const std::string& path, const std::string& destination,
                 const std::string& content, bool overwrite, long long max_chars, const FindContext& ctx) {
  const std::string op = to_lower_ascii(trim(raw_op));
  try {
    if (op == "write" || op == "create") return write_op(path, content, overwrite, ctx);
    if (op == "mkdir" || op == "create_folder") {
      Resolved r = resolve(path, false, ctx);
      if (!r.path) return fail(r.error);
      fs::create_directories(*r.path);
      return done("Made the folder " + display(*r.path, ctx) + ".", *r.path);
    }
    if (op == "list") {
      Resolved r = resolve(trim(path).empty() ? "desktop" : path, false, ctx);
      if (!r.path) return fail(r.error);
      if (!fs::is_directory(*r.path)) return fail(display(*r.path, ctx) + " isn't a folder.");
      return list_answer(*r.path, ctx);
    }
    Resolved r = resolve(path, true, ctx);
    if (!r.path) return fail(r.error);
    if (!fs::exists(fs::symlink_status(*r.path))) return fail("There's nothing at " + display(*r.path, ctx) + ".");
    return existing_source_op(op, *r.path, destination, overwrite, max_chars, ctx);
  } catch (const fs::filesystem_error& e) {
    std::string why = e.code().message();
    if (!e.path1().empty()) why += ": " + path_utf8(e.path1());
    return fail(why);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

Json list_dir(const std::string& path, const FindContext& ctx) {
  if (trim(path).empty()) {
    Json drives = Json::array();
    for (const auto& d : platform::file_shell().drives())
      drives.push_back({{"name", d.name}, {"label", d.label}, {"free_gb", or_null(d.free_bytes)},
                        {"total_gb", or_null(d.total_bytes)}});
    Json entries = Json::array();
    std::vector<fs::path> seen;
    for (const char* key : {"desktop", "downloads", "documents", "pictures", "music", "videos"}) {
      fs::path p = *known_folder(key, ctx);
      std::error_code ec;
      if (!fs::is_directory(p, ec) || std::find(seen.begin(), seen.end(), p) != seen.end()) continue;
      auto t = fs::last_write_time(p, ec);
      if (ec) continue;
      seen.push_back(p);
      entries.push_back({{"name", name_of(p)}, {"path", path_utf8(p)}, {"folder", true}, {"size", nullptr},
                         {"modified", seconds_since_epoch(t)}});
    }
    const size_t n = drives.size();
    return Json{{"success", true}, {"path", ""},         {"parent", nullptr},
                {"entries", entries}, {"drives", drives}, {"message", std::to_string(n) + " drives."}};
  }
  Resolved r = resolve(path, true, ctx);
  if (!r.path) return fail(r.error);
  const fs::path dir = *r.path;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return fail(path_utf8(dir) + " isn't a folder.");
  fs::directory_iterator it(dir, ec);
  if (ec == std::errc::permission_denied) return fail("Windows doesn't allow opening " + path_utf8(dir) + ".");
  if (ec) throw fs::filesystem_error("list", dir, ec);
  struct Entry {
    std::string name, key;
    fs::path path;
    bool folder;
    unsigned long long size;
    double modified;
  };
  std::vector<Entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw fs::filesystem_error("list", dir, ec);
    const std::string name = name_of(it->path());
    const std::string lower = to_lower_ascii(name);
    if (lower == "desktop.ini" || lower == "thumbs.db" || name.rfind('$', 0) == 0) continue;
    std::error_code e2;
    auto st = fs::status(it->path(), e2);
    if (e2 || !fs::exists(st)) continue;
    const bool folder = fs::is_directory(st);
    unsigned long long size = folder ? 0 : fs::file_size(it->path(), e2);
    auto t = fs::last_write_time(it->path(), e2);
    if (e2) continue;
    entries.push_back({name, lower, it->path(), folder, size, seconds_since_epoch(t)});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.folder != b.folder) return a.folder;
    return a.key < b.key;
  });
  Json list = Json::array();
  for (size_t i = 0; i < entries.size() && i < FOLDER_VIEW_LIMIT; ++i) {
    const Entry& e = entries[i];
    list.push_back({{"name", e.name}, {"path", path_utf8(e.path)}, {"folder", e.folder},
                    {"size", e.folder ? Json(nullptr) : Json(e.size)}, {"modified", e.modified}});
  }
  const bool root = is_drive_root(dir);
  return Json{{"success", true},
              {"path", path_utf8(dir)},
              {"parent", root ? "" : path_utf8(dir.parent_path())},
              {"entries", list},
              {"truncated", entries.size() > FOLDER_VIEW_LIMIT},
              {"message", std::to_string(entries.size()) + " items in " + (root ? path_utf8(dir) : name_of(dir)) + "."}};
}

Json set_wallpaper(const std::string& path, const FindContext& ctx) {
  Resolved r = resolve(path, true, ctx);
  if (!r.path) return fail(r.error);
  std::error_code ec;
  if (!fs::is_regular_file(*r.path, ec)) return fail("There's no picture at " + path_utf8(*r.path) + ".");
  if (!has_suffix_in(*r.path, {".jpg", ".jpeg", ".png", ".bmp", ".gif", ".webp"}))
    return fail(name_of(*r.path) + " isn't a picture.");
  std::string error = platform::file_shell().set_wallpaper(path_utf8(*r.path));
  if (!error.empty()) return fail(error);
  return done("Wallpaper set to " + name_of(*r.path) + ".");
}

}  // namespace pelbo::file_operations
