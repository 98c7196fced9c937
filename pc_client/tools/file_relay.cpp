#include "tools/file_relay.h"

#include <unicode/unistr.h>

#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/utf8.h"
#include "config.h"
#include "platform/clipboard.h"

namespace pelbo::file_relay {

namespace fs = std::filesystem;

namespace {

std::string lower(const std::string& s) {
  std::string out;
  icu::UnicodeString::fromUTF8(s).toLower().toUTF8String(out);
  return out;
}

std::string name_of(const fs::path& p) { return path_utf8(p.filename()); }

bool skipped_name(const std::string& name) {
  std::string l = lower(name);
  if (l == "desktop.ini" || l == "thumbs.db") return true;
  for (const char* s : {".tmp", ".crdownload", ".part", ".partial"})
    if (ends_with_ci(l, s)) return true;
  return false;
}

// Files directly in `dir` (and one level down when `deep`), skipping what the
// search never offers; unreadable folders and entries are passed over.
template <class Fn>
void each_file(const fs::path& dir, bool deep, Fn&& fn) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code e2;
    if (it->is_directory(e2)) {
      if (deep) each_file(it->path(), false, fn);
      continue;
    }
    if (!it->is_regular_file(e2) || skipped_name(name_of(it->path()))) continue;
    auto t = fs::last_write_time(it->path(), e2);
    if (e2) continue;
    fn(it->path(), t);
  }
}

// The newest of the files the folders hold; on equal times the earlier folder wins.
std::optional<fs::path> newest(const std::vector<fs::path>& dirs, const std::function<bool(const fs::path&)>& want) {
  std::optional<fs::path> best;
  fs::file_time_type best_time;
  for (const fs::path& d : dirs) {
    each_file(d, false, [&](const fs::path& p, fs::file_time_type t) {
      if (!want(p)) return;
      if (!best || t > best_time) {
        best = p;
        best_time = t;
      }
    });
  }
  return best;
}

std::string random_hex(size_t bytes) {
  std::random_device rd;
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    unsigned v = rd() & 0xFF;
    out.push_back(hex[v >> 4]);
    out.push_back(hex[v & 15]);
  }
  return out;
}

std::string detail_or(const Json& body, const std::string& fallback) {
  const Json& d = member(body, "detail");
  if (d.is_null()) return fallback;
  std::string t = text(d);
  return t.empty() ? fallback : t;
}

Json fail(const std::string& error) { return Json{{"success", false}, {"error", error}}; }

std::string split_candidate(const std::string& name, int n) {
  if (n == 1) return name;
  size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string suffix = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  return stem + " (" + std::to_string(n) + ")" + suffix;
}

}  // namespace

FindContext process_find_context() {
  FindContext c;
  c.home = home_dir();
  std::error_code ec;
  c.cwd = fs::current_path(ec);
  c.onedrive = config::config().env("OneDrive");
  c.env = [](const std::string& k) { return config::config().env(k); };
  c.clipboard_files = [] { return platform::get_clipboard_files(); };
  return c;
}

std::string expand_user_and_vars(const std::string& text, const FindContext& ctx) {
  std::string s = text;
  if (s == "~" || s.rfind("~/", 0) == 0 || s.rfind("~\\", 0) == 0) s = path_utf8(ctx.home) + s.substr(1);
  auto value = [&](const std::string& name) { return ctx.env ? ctx.env(name) : std::nullopt; };
  auto is_name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '%') {
      size_t close = s.find('%', i + 1);
      if (close != std::string::npos && close > i + 1) {
        if (auto v = value(s.substr(i + 1, close - i - 1))) {
          out += *v;
          i = close + 1;
          continue;
        }
      }
    } else if (s[i] == '$') {
      if (i + 1 < s.size() && s[i + 1] == '{') {
        size_t close = s.find('}', i + 2);
        if (close != std::string::npos) {
          if (auto v = value(s.substr(i + 2, close - i - 2))) {
            out += *v;
            i = close + 1;
            continue;
          }
        }
      } else {
        size_t j = i + 1;
        while (j < s.size() && is_name(s[j])) ++j;
        if (j > i + 1) {
          if (auto v = value(s.substr(i + 1, j - i - 1))) {
            out += *v;
            i = j;
            continue;
          }
        }
      }
    }
    out.push_back(s[i++]);
  }
  return out;
}

Found find_file(const std::string& path, const std::string& which) { return find_file(path, which, process_find_context()); }

Found find_file(const std::string& raw_path, const std::string& raw_which, const FindContext& ctx) {
  const std::string which = to_lower_ascii(trim(raw_which));
  if (which == "latest_screenshot") {
    std::vector<fs::path> dirs = {ctx.home / "Pictures/Screenshots"};
    if (ctx.onedrive) dirs.push_back(utf8_path(*ctx.onedrive) / "Pictures/Screenshots");
    dirs.push_back(ctx.home / "OneDrive/Pictures/Screenshots");
    dirs.push_back(ctx.home / "Videos/Captures");
    dirs.push_back(ctx.home / "Desktop");
    auto best = newest(dirs, [](const fs::path& p) {
      std::string n = name_of(p);
      for (const char* s : {".png", ".jpg", ".jpeg", ".webp", ".mp4"})
        if (ends_with_ci(n, s)) return true;
      return false;
    });
    if (!best) return {std::nullopt, "I couldn't find a screenshot in Pictures\\Screenshots."};
    return {best, ""};
  }
  if (which == "latest_download") {
    auto best = newest({ctx.home / "Downloads"}, [](const fs::path&) { return true; });
    if (!best) return {std::nullopt, "Your Downloads folder is empty."};
    return {best, ""};
  }
  if (which == "clipboard") {
    auto files = ctx.clipboard_files ? ctx.clipboard_files() : std::nullopt;
    if (files) {
      for (const std::string& f : *files) {
        std::error_code ec;
        if (fs::is_regular_file(utf8_path(f), ec)) return {utf8_path(f), ""};
      }
    }
    return {std::nullopt, "There's no file copied right now (select it in Explorer and press Ctrl+C)."};
  }

  std::string p = trim(raw_path);
  while (!p.empty() && p.front() == '"') p.erase(0, 1);
  while (!p.empty() && p.back() == '"') p.pop_back();
  p = expand_user_and_vars(p, ctx);
  if (p.empty()) return {std::nullopt, "Tell me which file to send (a path or a file name)."};
  fs::path given = utf8_path(p);
  if (given.is_absolute()) {
    std::error_code ec;
    if (fs::is_regular_file(given, ec)) return {given, ""};
    return {std::nullopt, "There's no file at " + p + "."};
  }
  // A relative name: by its last component, in the usual folders and one level down.
  std::string last = replace_all(p, "\\", "/");
  while (!last.empty() && last.back() == '/') last.pop_back();
  last = last.substr(last.rfind('/') == std::string::npos ? 0 : last.rfind('/') + 1);
  const std::string wanted = lower(last);
  struct Hit {
    fs::path path;
    fs::file_time_type time;
    bool exact;
  };
  std::vector<Hit> hits;
  for (const fs::path& dir : {ctx.home / "Downloads", ctx.home / "Desktop", ctx.home / "Documents",
                              ctx.home / "Pictures", ctx.cwd}) {
    each_file(dir, true, [&](const fs::path& f, fs::file_time_type t) {
      std::string n = lower(name_of(f));
      if (n.find(wanted) != std::string::npos) hits.push_back({f, t, n == wanted});
    });
  }
  if (hits.empty())
    return {std::nullopt, "I couldn't find a file called '" + last + "' in Downloads, Desktop, Documents or Pictures."};
  bool any_exact = std::any_of(hits.begin(), hits.end(), [](const Hit& h) { return h.exact; });
  const Hit* best = nullptr;
  for (const Hit& h : hits) {
    if (any_exact && !h.exact) continue;
    if (!best || h.time > best->time) best = &h;
  }
  return {best->path, ""};
}

std::string media_type(const std::string& file_name) {
  static const std::vector<std::pair<const char*, const char*>> table = {
      {".txt", "text/plain"},        {".csv", "text/csv"},        {".html", "text/html"},     {".htm", "text/html"},
      {".css", "text/css"},          {".js", "text/javascript"},  {".json", "application/json"},
      {".xml", "application/xml"},   {".pdf", "application/pdf"}, {".zip", "application/zip"},
      {".gz", "application/gzip"},   {".tar", "application/x-tar"}, {".7z", "application/x-7z-compressed"},
      {".doc", "application/msword"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".xls", "application/vnd.ms-excel"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".ppt", "application/vnd.ms-powerpoint"},
      {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},    {".gif", "image/gif"},
      {".webp", "image/webp"},       {".bmp", "image/bmp"},       {".svg", "image/svg+xml"},  {".ico", "image/vnd.microsoft.icon"},
      {".heic", "image/heic"},       {".mp3", "audio/mpeg"},      {".wav", "audio/x-wav"},    {".ogg", "audio/ogg"},
      {".m4a", "audio/mp4"},         {".mp4", "video/mp4"},       {".mov", "video/quicktime"}, {".webm", "video/webm"},
      {".avi", "video/x-msvideo"},   {".mkv", "video/x-matroska"}, {".apk", "application/vnd.android.package-archive"},
  };
  size_t dot = file_name.rfind('.');
  if (dot == std::string::npos) return "application/octet-stream";
  std::string ext = lower(file_name.substr(dot));
  for (const auto& [e, t] : table)
    if (ext == e) return t;
  return "application/octet-stream";
}

fs::path receive_dir() { return home_dir() / "Downloads" / "Pelbo"; }

namespace {

// Opens the connection to the hub; called only once a transfer goes ahead.
using Connect = std::function<hub_https::Connection()>;

Json send_file_through(const fs::path& file, const std::string& target, const Connect& connect) {
  std::error_code ec;
  const uint64_t size = fs::file_size(file, ec);
  if (ec) return fail("Can't read " + path_utf8(file) + ": " + ec.message());
  const std::string name = name_of(file);
  if (size > MAX_BYTES) return fail(name + " is " + std::to_string(size / 1048576) + " MB; files up to 100 MB can be sent.");

  const std::string boundary = "----pelbo" + random_hex(12);
  const std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                           replace_all(name, "\"", "'") + "\"\r\nContent-Type: " + media_type(name) + "\r\n\r\n";
  const std::string tail = "\r\n--" + boundary + "--\r\n";

  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("Can't read " + path_utf8(file) + ": it can't be opened.");
  // The body is exactly what Content-Length announces: the part header, the
  // file's first `size` bytes in CHUNK pieces, the closing text. A file that
  // grows meanwhile is sent as it was measured; one that shrinks ends the
  // upload at once.
  size_t head_sent = 0, tail_sent = 0;
  uint64_t file_sent = 0;
  std::string shrunk;
  hub_https::Request req;
  req.method = "POST";
  req.headers = hub_https::headers();
  req.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
  req.content_length = head.size() + size + tail.size();
  req.headers.emplace_back("Content-Length", std::to_string(*req.content_length));
  req.read = [&](char* buf, size_t max) -> size_t {
    if (head_sent < head.size()) {
      size_t n = std::min(max, head.size() - head_sent);
      std::copy_n(head.data() + head_sent, n, buf);
      head_sent += n;
      return n;
    }
    if (file_sent < size) {
      const size_t want = size_t(std::min<uint64_t>({max, CHUNK, size - file_sent}));
      in.read(buf, std::streamsize(want));
      const auto got = size_t(in.gcount());
      if (in.bad()) throw std::runtime_error("Can't read " + path_utf8(file));
      if (got == 0) {
        shrunk = name + " got smaller while it was being sent, so it wasn't sent. Try again once it's finished.";
        throw std::runtime_error(shrunk);
      }
      file_sent += got;
      return got;
    }
    size_t n = std::min(max, tail.size() - tail_sent);
    std::copy_n(tail.data() + tail_sent, n, buf);
    tail_sent += n;
    return n;
  };
  const hub_https::Connection connection = connect();
  req.path = connection.hub().base_path + "/api/v1/files?target=" + form_encode(target) +
             "&from=" + form_encode(config::DEVICE_ID());
  hub_https::Response resp = connection.exchange(req);
  if (!shrunk.empty()) return fail(shrunk);
  if (!resp.reached) return fail("Couldn't reach the hub: " + resp.error);
  Json body = parse_json(resp.body).value_or(Json::object());
  if (!body.is_object()) body = Json::object();
  if (resp.status == 413) return fail(detail_or(body, "That file is too big for the hub."));
  if (resp.status != 200) return fail(detail_or(body, "The hub answered " + std::to_string(resp.status) + "."));
  const Json& reply = member(body, "reply");
  std::string message = reply.is_string() && !reply.get<std::string>().empty() ? reply.get<std::string>() : "Sent " + name + ".";
  return Json{{"success", true},
              {"delivered", member(body, "delivered").is_boolean() ? member(body, "delivered").get<bool>() : false},
              {"file", member(body, "file")},
              {"message", message}};
}

}  // namespace

Json send_file(const fs::path& file, const std::string& target) {
  return send_file_through(file, target, [] { return hub_https::connect(300); });
}

Json send_file(const fs::path& file, const std::string& target, const hub_https::Connection& connection) {
  return send_file_through(file, target, [&] { return connection; });
}

std::string safe_file_name(const std::string& raw) {
  std::string name = replace_all(raw, "\\", "/");
  name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  // A drive ("C:"), stream names and other colons, control characters and
  // the characters Windows refuses in names become "_".
  std::string out;
  for (char32_t cp : utf8::decode(name)) {
    if (cp < 0x20 || cp == 0x7F || cp == ':' || cp == '*' || cp == '?' || cp == '"' || cp == '<' || cp == '>' || cp == '|')
      out.push_back('_');
    else
      utf8::append(out, cp);
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  while (!out.empty() && out.front() == ' ') out.erase(0, 1);
  if (out.empty() || out == "." || out == "..") return "file";
  // Reserved device names, also with an extension (CON.txt).
  std::string stem = to_upper_ascii(out.substr(0, out.find('.')));
  static const char* reserved[] = {"CON", "PRN", "AUX", "NUL"};
  bool bad = std::any_of(std::begin(reserved), std::end(reserved), [&](const char* r) { return stem == r; });
  if ((stem.size() == 4) && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '0' && stem[3] <= '9')
    bad = true;
  if (bad) out = "_" + out;
  return out;
}

namespace {

Json receive_file_through(const Json& payload, const fs::path& dir, const Connect& connect) {
  const Json& u = member(payload, "url");
  const std::string url = u.is_null() ? "" : text(u);
  const Json& n = member(payload, "name");
  const std::string name = safe_file_name(n.is_null() ? "" : text(n));
  // Only the hub's own file store can be reached through this action; a
  // ".." segment would step out of it.
  bool inside = url.rfind("/api/v1/files/", 0) == 0;
  for (const std::string& seg : split(replace_all(url.substr(0, url.find('?')), "%2e", "."), '/'))
    if (seg == ".." || seg == "%2E%2E" || seg == ".%2E" || seg == "%2E.") inside = false;
  if (!inside) return fail("Bad file link.");

  // Failing to make the folder, or to test a name in it, reaches the caller.
  fs::create_directories(dir);
  // The first free name whose ".part" file this download can create for
  // itself; any other reason the ".part" file can't be made ends the download.
  fs::path target, part;
  int index = 1;
  for (;; ++index) {
    target = dir / utf8_path(split_candidate(name, index));
    if (fs::exists(target)) continue;
    part = target;
    part += ".part";
    const std::string made = create_new_file(part);
    if (made.empty()) break;
    if (made != "exists") return fail("Download of " + name + " failed: " + made);
  }
  auto cleanup = [&] {
    std::error_code ec;
    fs::remove(part, ec);
  };

  std::ofstream out(part, std::ios::binary | std::ios::trunc);
  uint64_t count = 0;
  hub_https::BodySink sink;
  sink.write = [&](long status, const char* data, size_t size) {
    if (status != 200) return true;  // the body of a refusal is not kept
    count += size;
    if (count > MAX_BYTES) {
      sink.abort_reason = "file is larger than 100 MB";
      return false;
    }
    out.write(data, std::streamsize(size));
    if (!out) {
      sink.abort_reason = "couldn't write to the disk";
      return false;
    }
    return true;
  };
  const hub_https::Connection connection = connect();
  hub_https::Request req;
  req.path = connection.hub().base_path + url;
  req.headers = hub_https::headers();
  hub_https::Response resp = connection.exchange(req, &sink);
  out.close();
  if (resp.reached && resp.status != 200) {
    cleanup();
    return fail("The hub answered " + std::to_string(resp.status) + " for " + name + ".");
  }
  if (!resp.reached || !out) {
    cleanup();
    return fail("Download of " + name + " failed: " + (resp.reached ? std::string("couldn't write to the disk") : resp.error));
  }
  // Take the final name without replacing a file that appeared meanwhile.
  for (int i = index;; ++i) {
    fs::path candidate = dir / utf8_path(split_candidate(name, i));
    std::string err = rename_no_replace(part, candidate);
    if (err.empty()) {
      target = candidate;
      break;
    }
    if (err != "exists" || i > index + 10000) {
      cleanup();
      return fail("Download of " + name + " failed: " + err);
    }
  }
  return Json{{"success", true}, {"path", path_utf8(target)},
              {"message", "Saved " + name_of(target) + " to Downloads\\Pelbo on your PC."}};
}

}  // namespace

Json receive_file(const Json& payload) {
  return receive_file_through(payload, receive_dir(), [] { return hub_https::connect(300); });
}

Json receive_file(const Json& payload, const fs::path& dir, const hub_https::Connection& connection) {
  return receive_file_through(payload, dir, [&] { return connection; });
}

}  // namespace pelbo::file_relay
