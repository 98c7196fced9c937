#include "skills/updater_download.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

#include "base/exception_text.h"
#include "base/paths.h"
#include "base/text.h"
#include "config.h"
#include "skills/updater_skill.h"
#include "version.h"

namespace pelbo::updater_skill {

namespace fs = std::filesystem;

namespace {

constexpr size_t CHUNK = 1048576;
constexpr int MAX_REDIRECTS = 10;

std::mutex g_route_mutex;
fs::path g_ca_file;
std::vector<std::string> g_connect_to;

// Text after a URL API call, or none when the part is absent.
std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(u, part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes turned into their bytes; a malformed escape stays as written.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string release_repo() {
  std::string repo = config::config().env("PELBO_UPDATE_REPO").value_or("");
  if (trim(repo).empty()) repo = DEFAULT_REPO();
  size_t a = repo.find_first_not_of("/ \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = repo.find_last_not_of("/ \t\r\n");
  return repo.substr(a, b - a + 1);
}

// A path that could reach another place once it is normalised or decoded:
// "." and ".." segments (also escaped), escaped slashes and backslashes.
bool path_can_move(const std::string& raw) {
  std::string lower = to_lower_ascii(raw);
  if (lower.find("%2f") != std::string::npos || lower.find("%5c") != std::string::npos ||
      lower.find('\\') != std::string::npos)
    return true;
  for (const auto& segment : split(raw, '/')) {
    std::string decoded = percent_decode(segment);
    if (decoded == "." || decoded == "..") return true;
  }
  return false;
}

struct Hasher {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  Hasher() {
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 unavailable");
  }
  ~Hasher() { EVP_MD_CTX_free(ctx); }
  void add(const std::string& data) { EVP_DigestUpdate(ctx, data.data(), data.size()); }
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, digest, &len);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
      out.push_back(digits[digest[i] >> 4]);
      out.push_back(digits[digest[i] & 15]);
    }
    return out;
  }
};

struct Transfer {
  long long cap = 0;
  double deadline = 0;
  const Clock* clock = nullptr;
  const DownloadProgress* progress = nullptr;
  std::ofstream* out = nullptr;
  Hasher* hasher = nullptr;
  // The answer being read.
  long status = 0;
  long long announced = 0;
  bool body_wanted = false;
  // Across the whole download.
  long long total = 0;
  std::string buffer;
  std::optional<std::string> refusal;  // an UpdateError's sentence
  std::string failure;                 // a file failure's kind

  bool late() const { return clock->monotonic() > deadline; }

  bool flush() {
    if (buffer.empty()) return true;
    hasher->add(buffer);
    out->write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    buffer.clear();
    if (!*out) {
      failure = "couldn't write the file";
      return false;
    }
    // Nothing may be thrown back through the network library.
    try {
      if (*progress) (*progress)(total, announced);
    } catch (...) {
      failure = exception_text();
      return false;
    }
    return true;
  }
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string line = trim(std::string(data, size * n));
  if (line.starts_with("HTTP/")) {
    auto parts = split_ws(line);
    t->status = parts.size() > 1 ? parse_whole(parts[1]).value_or(0) : 0;
    t->announced = 0;
    t->body_wanted = false;
  } else if (size_t colon = line.find(':'); colon != std::string::npos) {
    if (iequals_ascii(trim(line.substr(0, colon)), "content-length"))
      t->announced = parse_whole(trim(line.substr(colon + 1))).value_or(0);
  } else if (line.empty() && t->status >= 200 && t->status < 300) {
    // Every header of the answer is in: refuse an announced size over the cap
    // before any byte of the body is read.
    if (t->announced > t->cap) {
      t->refusal = "The update is bigger than I expected, so I won't download it.";
      return 0;
    }
    t->body_wanted = true;
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t length = size * n;
  if (!t->body_wanted) return length;  // the body of a redirect or an error
  t->total += static_cast<long long>(length);
  if (t->total > t->cap) {
    t->refusal = "The update is bigger than I expected, so I stopped downloading it.";
    return 0;
  }
  if (t->late()) {
    t->refusal = "The download is taking too long. Try again later.";
    return 0;
  }
  t->buffer.append(data, length);
  if (t->buffer.size() >= CHUNK && !t->flush()) return 0;
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->late()) return 0;
  t->refusal = "The download is taking too long. Try again later.";
  return 1;
}

UpdateError network_failure(const std::string& kind) {
  return UpdateError("The download failed (" + kind + "). Check the internet connection and try again.");
}

struct EasyHandle {
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  curl_slist* connect_to = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  ~EasyHandle() {
    curl_slist_free_all(headers);
    curl_slist_free_all(connect_to);
    if (h) curl_easy_cleanup(h);
  }
};

// Removes the ".part" file however the download ends.
struct PartFile {
  fs::path path;
  ~PartFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

}  // namespace

void set_download_test_route(const fs::path& ca_file, const std::vector<std::string>& connect_to) {
  std::lock_guard lock(g_route_mutex);
  g_ca_file = ca_file;
  g_connect_to = connect_to;
}

void check_download_url(const std::string& url, bool first) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  std::string address = trim(url);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, address.c_str(), CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    throw UpdateError("The hub gave me a download address that isn't valid.");
  if (to_lower_ascii(url_part(u.get(), CURLUPART_SCHEME).value_or("")) != "https")
    throw UpdateError("Updates must be downloaded over https, so I won't use that address.");
  auto port = url_part(u.get(), CURLUPART_PORT);
  if (url_part(u.get(), CURLUPART_USER) || url_part(u.get(), CURLUPART_PASSWORD) || (port && *port != "443"))
    throw UpdateError("The download address isn't one I trust, so I won't use it.");
  std::string host = to_lower_ascii(url_part(u.get(), CURLUPART_HOST).value_or(""));
  bool allowed = false;
  for (const char* h : ALLOWED_HOSTS) allowed = allowed || host == h;
  if (!allowed) throw UpdateError("Updates may only come from GitHub's release downloads, so I won't use that address.");
  if (!first) return;

  if (host != ALLOWED_HOSTS[0])
    throw UpdateError("The download has to start at this project's GitHub releases, so I won't use that address.");
  std::string repo = release_repo();
  std::string raw = url_part(u.get(), CURLUPART_PATH).value_or("");
  std::string path = to_lower_ascii(percent_decode(raw));
  if (repo.empty())
    throw UpdateError(
        "I don't know which GitHub repository Pelbo's releases come from, so I won't use that download. Set "
        "PELBO_UPDATE_REPO to the repository's owner/name on this PC.");
  if (path_can_move(raw) || !path.starts_with("/" + to_lower_ascii(repo) + "/releases/download/"))
    throw UpdateError("That download isn't from Pelbo's own releases (" + repo +
                      "), so I won't use it. If you run your own fork, set PELBO_UPDATE_REPO to its name on this PC.");
  if (!path.ends_with(".zip")) throw UpdateError("The download isn't a zip file, so I won't use it.");
}

std::string _download_file(const std::string& url, const fs::path& target, long long cap, const DownloadProgress& progress,
                           const Clock& clock) {
  check_download_url(url, true);
  PartFile part{fs::path(target) += ".part"};
  try {
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    if (ec) throw network_failure(ec.message());
    std::ofstream out(part.path, std::ios::binary | std::ios::trunc);
    if (!out) throw network_failure("couldn't create the file");
    Hasher hasher;
    Transfer t;
    t.cap = cap;
    t.clock = &clock;
    t.deadline = clock.monotonic() + DOWNLOAD_BUDGET_SEC;
    t.progress = &progress;
    t.out = &out;
    t.hasher = &hasher;

    static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)curl_ready;
    EasyHandle e;
    if (!e.h) throw network_failure("no network library");
    std::string agent = "ZavirOV/" + version::current_version();
    e.headers = curl_slist_append(e.headers, "Accept:");  // no header but the agent's name
    curl_easy_setopt(e.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e.h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e.h, CURLOPT_PROXY, "");
    curl_easy_setopt(e.h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(e.h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
    curl_easy_setopt(e.h, CURLOPT_ERRORBUFFER, e.errbuf);
    curl_easy_setopt(e.h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e.h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e.h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(DOWNLOAD_TIMEOUT * 1000));
    curl_easy_setopt(e.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e.h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(DOWNLOAD_TIMEOUT));
    curl_easy_setopt(e.h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e.h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e.h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(e.h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(e.h, CURLOPT_NOPROGRESS, 0L);
    std::string ca;
    {
      std::lock_guard lock(g_route_mutex);
      ca = g_ca_file.empty() ? "" : path_utf8(g_ca_file);
      for (const auto& entry : g_connect_to) e.connect_to = curl_slist_append(e.connect_to, entry.c_str());
    }
    // Trust: the test route's CA file, else the system's own store (on
    // Windows the program carries no CA bundle of its own).
    if (!ca.empty()) curl_easy_setopt(e.h, CURLOPT_CAINFO, ca.c_str());
    else curl_easy_setopt(e.h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    if (e.connect_to) curl_easy_setopt(e.h, CURLOPT_CONNECT_TO, e.connect_to);

    std::string current = trim(url);
    for (int hop = 0;; ++hop) {
      curl_easy_setopt(e.h, CURLOPT_URL, current.c_str());
      e.errbuf[0] = 0;
      CURLcode rc = curl_easy_perform(e.h);
      if (t.refusal) throw UpdateError(*t.refusal);
      if (!t.failure.empty()) throw network_failure(t.failure);
      if (rc != CURLE_OK) throw network_failure(trim(*e.errbuf ? e.errbuf : curl_easy_strerror(rc)));
      long status = 0;
      curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &status);
      char* location = nullptr;
      if (status >= 300 && status < 400 && curl_easy_getinfo(e.h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
        std::string next = location;
        check_download_url(next, false);  // before anything is sent to it
        if (hop + 1 > MAX_REDIRECTS) throw network_failure("too many redirects");
        current = next;
        continue;
      }
      if (status < 200 || status >= 300) throw UpdateError("GitHub didn't have the update (error " + std::to_string(status) + ").");
      char* effective = nullptr;
      if (curl_easy_getinfo(e.h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        check_download_url(effective, false);
      break;
    }
    if (!t.flush()) throw network_failure(t.failure);
    out.close();
    if (!out) throw network_failure("couldn't write the file");
    fs::rename(part.path, target, ec);
    if (ec) throw network_failure(ec.message());
    return hasher.hex();
  } catch (const UpdateError&) {
    throw;
  } catch (const std::exception& ex) {
    throw network_failure(ex.what());
  }
}

fs::path release_download_path(const std::string& version) {
  return UPDATES_DIR() / ("v" + version) / ASSET_NAME;
}

fs::path download_release(const ReleaseCheck& release, const DownloadProgress& progress, const Clock& clock) {
  fs::path target = release_download_path(release.version);
  download_release_to(
      release, target,
      [&clock](const std::string& url, const fs::path& to, long long cap, const DownloadProgress& report) {
        return _download_file(url, to, cap, report, clock);
      },
      progress);
  return target;
}

void download_release_to(const ReleaseCheck& release, const fs::path& target, const Downloader& download,
                         const DownloadProgress& progress) {
  std::string digest = download(release.url, target, release.cap, progress);
  if (normalise_sha256(digest) != normalise_sha256(release.sha256)) {
    std::error_code ec;
    fs::remove(target, ec);
    throw UpdateError("The downloaded update didn't match its checksum, so I threw it away and did not install it.");
  }
}

}  // namespace pelbo::updater_skill
