#include "app_window/server/server_files.h"

#include <algorithm>
#include <cmath>

#include "app_window/pages/presence.h"
#include "app_window/server/server_format.h"
#include "base/numfmt.h"
#include "base/text.h"
#include "base/utf8.h"

namespace pelbo {

std::string fmt_bytes(const Json& n) {
  const auto v = num(n);
  if (!v) return {};
  double x = *v;
  static const char* UNITS[] = {"B", "KB", "MB", "GB"};
  for (int i = 0; i < 4; ++i) {
    if (x < 1024) return fixed(x, i == 0 ? 0 : 1) + " " + UNITS[i];
    x /= 1024;
  }
  return fixed(x, 1) + " TB";
}

std::string server_path_join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return "~/" + name;
  if (folder == "/") return "/" + name;
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return f + "/" + name;
}

std::optional<std::string> file_name_error(const std::string& name) {
  if (name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return std::string(FILE_NAME_ERROR);
  return std::nullopt;
}

bool is_folder(const Json& entry) { return member(entry, "folder") == true; }

std::string entry_name(const Json& entry) {
  std::string name = text(member(entry, "name"));
  if (name.empty()) name = text(member(entry, "path"));
  return name;
}

std::string file_row_text(const Json& entry, int name_w, double now) {
  std::string name = entry_name(entry);
  if (name.empty()) name = "?";
  if (is_folder(entry)) name += "/";
  if (static_cast<int>(utf8::length(name)) > name_w) {
    name = utf8::substr(name, 0, static_cast<size_t>(std::max(1, name_w - 1))) + "…";
  }
  const int len = static_cast<int>(utf8::length(name));
  if (len < name_w) name += std::string(static_cast<size_t>(name_w - len), ' ');
  std::string size = is_folder(entry) ? "" : fmt_bytes(member(entry, "size"));
  if (size.size() < 9) size = std::string(9 - size.size(), ' ') + size;
  const auto modified = num(member(entry, "modified"));
  const std::string when = modified && *modified != 0 ? fmt_when(*modified, now) : "";
  return name + "  " + size + "  " + when;
}

int files_row_width(int width, int char_w, int pad) {
  if (width <= 1) return 90;
  return std::max(40, (width - pad) / std::max(1, char_w));
}

long long FilesModel::begin(const std::string& path, std::string& status) {
  busy = true;
  status = "Opening " + (path.empty() ? std::string("server folders") : path) + "…";
  return ++seq;
}

std::optional<FilesModel::Listed> FilesModel::done(long long n, const Json& res) {
  if (n != seq) return std::nullopt;
  busy = false;
  if (!action_ok(res)) return Listed{server_action_error(res, "Couldn't open that folder."), true};
  listed = text(member(res, "path"));
  parent = member(res, "parent");
  entries = Json::array();
  int folders = 0, files = 0;
  const Json& list = member(res, "entries");
  if (list.is_array()) {
    for (const Json& e : list) {
      if (!e.is_object() || text(member(e, "path")).empty()) continue;
      (is_folder(e) ? folders : files)++;
      entries.push_back(e);
    }
  }
  std::string status;
  if (listed->empty()) {
    status = "Server folders";
    const Json& drives = member(res, "drives");
    int shown = 0;
    if (drives.is_array()) {
      for (const Json& d : drives) {
        if (shown == 3) break;
        if (!d.is_object()) continue;
        ++shown;
        status += " · " + text(member(d, "name")) + ": " + text(member(d, "free_gb")) + " GB free of " +
                  text(member(d, "total_gb")) + " GB";
      }
    }
  } else {
    status = std::to_string(folders) + " folder" + (folders == 1 ? "" : "s") + " · " + std::to_string(files) +
             " file" + (files == 1 ? "" : "s");
    if (member(res, "truncated") == true) status += " · only the first 1000 are listed";
  }
  return Listed{status, false};
}

const Json* FilesModel::entry(std::optional<size_t> row) const {
  if (!row || *row >= entries.size()) return nullptr;
  return &entries[*row];
}

FileButtons FilesModel::buttons(bool ready, std::optional<size_t> row) const {
  FileButtons b;
  b.up = ready && !at_top();
  if (!ready || busy) return b;
  const Json* e = entry(row);
  const bool inside = !at_top();
  b.open = e != nullptr;
  b.download = e && !is_folder(*e) && inside;
  b.rename = b.copy = b.move = b.zip = b.remove = e && inside;
  b.unzip = e && !is_folder(*e) && inside && to_lower_ascii(entry_name(*e)).ends_with(".zip");
  b.mkdir = inside;
  return b;
}

std::string delete_message(const Json& entry) {
  return std::string(is_folder(entry) ? "The folder" : "It") +
         " moves to ~/.pelbo-trash on the server, so you can restore it from there.";
}

ViewerText viewer_text(const Json& res) {
  if (!action_ok(res)) {
    return {std::nullopt, server_action_error(res, "Couldn't read that file.", server_action_wait("manage_file"))};
  }
  if (!res.contains("content")) return {std::nullopt, "That's a folder — open it in the list instead."};
  std::string t = text(member(res, "content"));
  if (member(res, "truncated") == true) t += "\n\n… only the start of the file is shown.";
  return {t, ""};
}

}  // namespace pelbo
