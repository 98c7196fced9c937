#include "setup_dialog.h"

#include <algorithm>

#include "base/log.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "config.h"
#include "dotenv.h"
#include "platform/shell_open.h"

namespace pelbo::setup_dialog {

namespace fs = std::filesystem;

namespace {

void setup_log(const std::string& line) { console_print("[Setup] " + line); }

bool has_blank(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// 172.16. to 172.31.
bool private_172(const std::string& s) {
  if (!s.starts_with("172.")) return false;
  size_t dot = s.find('.', 4);
  if (dot == std::string::npos || dot == 4 || dot > 6) return false;
  auto n = parse_whole(s.substr(4, dot - 4));
  return n && *n >= 16 && *n <= 31;
}

bool local_address(const std::string& s) {
  return starts_with_ci(s, "localhost") || s.starts_with("127.") || s.starts_with("10.") ||
         s.starts_with("192.168.") || private_172(s);
}

bool strip_suffix(std::string& s, std::string_view suffix) {
  if (!ends_with_ci(s, suffix)) return false;
  s.erase(s.size() - suffix.size());
  return true;
}

}  // namespace

std::string DEFAULT_HUB_URL() {
  static const std::string value = [] {
    std::string v = trim(config::config().env("PELBO_PUBLIC_URL").value_or(""));
    return v.empty() ? std::string(PUBLIC_HUB_URL) : v;
  }();
  return value;
}

std::optional<std::string> normalize_hub(const std::string& typed) {
  std::string s = trim(typed);
  while (!s.empty() && s.back() == '/') s.pop_back();
  if (s.empty() || has_blank(s)) return std::nullopt;
  if (starts_with_ci(s, "wss://")) s = "https://" + s.substr(6);
  else if (starts_with_ci(s, "ws://")) s = "http://" + s.substr(5);
  if (starts_with_ci(s, "https://")) s = "https://" + s.substr(8);
  else if (starts_with_ci(s, "http://")) s = "http://" + s.substr(7);
  else s = (local_address(s) ? "http://" : "https://") + s;

  const size_t start = s.find("://") + 3;
  const std::string authority = s.substr(start, s.find('/', start) - start);
  if (authority.find('@') != std::string::npos) return std::nullopt;
  const std::string host = to_lower_ascii(authority.substr(0, authority.find(':')));
  if (host.empty() || (host != "localhost" && host.find('.') == std::string::npos)) return std::nullopt;
  // A password, a code or the key never crosses the internet unencrypted.
  if (s.starts_with("http://") && !local_address(host)) return std::nullopt;

  strip_suffix(s, "/ws/devices");
  strip_suffix(s, "/dashboard");
  while (s.size() > start && s.back() == '/') s.pop_back();
  return s;
}

std::string ws_url(const std::string& hub) {
  std::string out = hub;
  if (size_t at = out.find("https://"); at != std::string::npos) out.replace(at, 8, "wss://");
  else if (size_t at2 = out.find("http://"); at2 != std::string::npos) out.replace(at2, 7, "ws://");
  return out + "/ws/devices";
}

std::vector<fs::path> env_targets() {
  const ProgramPaths& p = program_paths();
  std::vector<fs::path> out{config::USER_ENV().empty() ? p.data_dir / ".env" : config::USER_ENV(), p.package_dir / ".env"};
  // The file beside the executable is read first; a stale key there would win.
  if (p.packaged) {
    fs::path beside = p.exe_dir / ".env";
    std::error_code ec;
    if (fs::exists(beside, ec) && std::find(out.begin(), out.end(), beside) == out.end()) out.push_back(beside);
  }
  return out;
}

int save_settings(const std::string& hub, const std::string& token, const std::vector<fs::path>& targets) {
  int written = 0;
  for (const fs::path& file : targets) {
    std::string error = dotenv::set_key(file, "PELBO_SERVER_URL", ws_url(hub));
    if (error.empty()) error = dotenv::set_key(file, "PELBO_REMOTE_TOKEN", token);
    if (error.empty()) ++written;
  }
  return written;
}

std::string link_for_log(const std::string& url) { return url.substr(0, url.find('?')); }

std::vector<OpenRoute> default_open_routes() {
  auto detached = [](std::vector<std::string> argv) {
    DetachedOptions o;
    o.argv = std::move(argv);
    DetachedResult r = process_runner().start_detached(o);
    if (!r.started) throw std::runtime_error(r.error.empty() ? "could not be started" : r.error);
    return true;
  };
  return {
      {"shell", [](const std::string& url) { return platform::shell_open(url).ok; }},
      {"browser",
       [detached](const std::string& url) {
         // The desktop's default-browser opener, where the system has one.
         if (auto opener = find_program("xdg-open")) return detached({*opener, url});
         if (auto opener = find_program("rundll32.exe")) return detached({*opener, "url.dll,FileProtocolHandler", url});
         return false;
       }},
      {"explorer",
       [detached](const std::string& url) {
         auto explorer = find_program("explorer.exe");
         if (!explorer) throw std::runtime_error("explorer.exe isn't available on this system");
         return detached({*explorer, url});
       }},
  };
}

bool open_url(const std::string& url, const std::vector<OpenRoute>& routes) {
  const std::string shown = link_for_log(url);
  for (const OpenRoute& route : routes) {
    try {
      if (route.open(url)) {
        setup_log("opened " + shown + " with the " + route.name + " route");
        return true;
      }
      setup_log("the " + route.name + " route refused to open " + shown);
    } catch (const std::exception& e) {
      setup_log("the " + route.name + " route failed to open " + shown + " (" + e.what() + ")");
    }
  }
  return false;
}

}  // namespace pelbo::setup_dialog
