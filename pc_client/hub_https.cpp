#include "hub_https.h"

#include <curl/curl.h>

#include <cmath>
#include <memory>
#include <mutex>

#include "base/files.h"
#include "base/json.h"
#include "base/paths.h"
#include "base/text.h"
#include "config.h"
#include "protocol.h"

namespace pelbo::hub_https {

namespace fs = std::filesystem;

namespace {

std::mutex g_ca_mutex;
fs::path g_ca_file;

fs::path ca_file() {
  std::lock_guard lock(g_ca_mutex);
  return g_ca_file;
}

void global_init() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

struct Easy {
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  curl_slist* connect_to = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  ~Easy() {
    curl_slist_free_all(headers);
    curl_slist_free_all(connect_to);
    if (h) curl_easy_cleanup(h);
  }
};

std::string url_host(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Options every exchange shares: the address, the dial target, no proxy, no
// redirects, silence time-outs, peer and host name checked.
void common_options(Easy& e, const HubAddress& hub, const std::optional<std::string>& dial, double connect_timeout,
                    double silence_timeout, const std::string& path) {
  std::string url = hub.scheme + "://" + url_host(hub.host) + ":" + std::to_string(hub.port) + path;
  curl_easy_setopt(e.h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e.h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e.h, CURLOPT_PROXY, "");
  curl_easy_setopt(e.h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e.h, CURLOPT_ERRORBUFFER, e.errbuf);
  curl_easy_setopt(e.h, CURLOPT_CONNECTTIMEOUT_MS, long(std::ceil(connect_timeout * 1000)));
  curl_easy_setopt(e.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e.h, CURLOPT_LOW_SPEED_TIME, std::max(1L, long(std::ceil(silence_timeout))));
  curl_easy_setopt(e.h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e.h, CURLOPT_SSL_VERIFYHOST, 2L);
  // The library takes the file's name as UTF-8 text (a Windows path's own
  // characters are wide).
  const std::string ca = path_utf8(ca_file());
  if (!ca.empty()) {
    curl_easy_setopt(e.h, CURLOPT_CAINFO, ca.c_str());
  } else {
    // Windows: the system's ROOT store (Linux builds ignore the option and
    // read the system's bundle).
    curl_easy_setopt(e.h, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
  }
  if (dial) {
    // The TCP connection goes to the saved address; SNI and the certificate
    // check still use the hub's name from the URL.
    std::string entry = hub.host + ":" + std::to_string(hub.port) + ":" + url_host(*dial) + ":" + std::to_string(hub.port);
    e.connect_to = curl_slist_append(e.connect_to, entry.c_str());
    curl_easy_setopt(e.h, CURLOPT_CONNECT_TO, e.connect_to);
  }
}

std::string failure_text(CURLcode code, const char* errbuf) {
  std::string detail = errbuf && *errbuf ? errbuf : curl_easy_strerror(code);
  return trim(detail);
}

struct Transfer {
  CURL* handle = nullptr;
  const Request* request = nullptr;
  BodySink* sink = nullptr;
  Response* response = nullptr;
  size_t body_offset = 0;
  std::string abort_reason;
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string line(data, size * n);
  size_t colon = line.find(':');
  if (colon != std::string::npos) t->response->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  else if (line.rfind("HTTP/", 0) == 0) t->response->headers.clear();  // a new response (after 100 Continue)
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t total = size * n;
  if (!t->sink) {
    t->response->body.append(data, total);
    return total;
  }
  long status = 0;
  curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
  try {
    if (!t->sink->write(status, data, total)) {
      t->abort_reason = t->sink->abort_reason;
      return 0;
    }
  } catch (const std::exception& ex) {
    t->abort_reason = ex.what();
    return 0;
  }
  return total;
}

size_t on_read(char* buffer, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t max = size * n;
  const Request& r = *t->request;
  if (r.read) {
    try {
      return r.read(buffer, max);
    } catch (const std::exception& ex) {
      t->abort_reason = ex.what();
      return CURL_READFUNC_ABORT;
    }
  }
  size_t left = r.body.size() - t->body_offset;
  size_t take = std::min(left, max);
  std::copy_n(r.body.data() + t->body_offset, take, buffer);
  t->body_offset += take;
  return take;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->request->cancelled || !t->request->cancelled()) return 0;
  t->abort_reason = "stopped";
  return 1;
}

}  // namespace

HubAddress hub_from(const std::string& server_url) {
  std::string text = protocol::api_base_url(server_url);
  HubAddress out;
  out.scheme = "http";
  out.host = "127.0.0.1";
  global_init();
  CURLU* u = curl_url();
  // Parse leniently: a URL without a scheme reads as http, as before.
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) == CURLUE_OK) {
    char* part = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
      out.scheme = to_lower_ascii(part);
      curl_free(part);
    }
    if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
      std::string h = part;
      curl_free(part);
      if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
      if (!h.empty()) out.host = to_lower_ascii(h);
    }
    if (curl_url_get(u, CURLUPART_PORT, &part, 0) == CURLUE_OK) {
      out.port = std::atoi(part);
      curl_free(part);
    }
    if (curl_url_get(u, CURLUPART_PATH, &part, 0) == CURLUE_OK) {
      out.base_path = part;
      curl_free(part);
    }
  }
  curl_url_cleanup(u);
  if (out.port == 0) out.port = out.scheme == "https" ? 443 : 80;
  while (!out.base_path.empty() && out.base_path.back() == '/') out.base_path.pop_back();
  return out;
}

HubAddress hub() { return hub_from(config::SERVER_URL()); }

Headers headers() { return {{"Authorization", "Bearer " + config::TOKEN()}}; }

std::optional<std::string> cached_ip(const std::string& host, const fs::path& file) {
  return read_saved_address(file, host);
}

std::optional<std::string> cached_ip(const std::string& host) {
  return cached_ip(host, HUB_ADDRESS_CACHE());
}

bool resolve_fast(const std::string& host, int port, double timeout, Resolver resolver) {
  auto answer = NameLookup::start(std::move(resolver), host, std::to_string(port), false)->wait_for(timeout);
  return answer && answer->ok();
}

Connection::Connection(HubAddress hub, std::optional<std::string> dial_address, double timeout)
    : hub_(std::move(hub)), dial_(std::move(dial_address)), timeout_(timeout) {}

Response Connection::exchange(const Request& request, BodySink* sink) const {
  global_init();
  Response response;
  Easy e;
  if (!e.h) {
    response.error = "could not start an HTTP exchange";
    return response;
  }
  common_options(e, hub_, dial_, timeout_, timeout_, request.path);
  Transfer t;
  t.handle = e.h;
  t.request = &request;
  t.sink = sink;
  t.response = &response;
  for (const auto& [k, v] : request.headers) e.headers = curl_slist_append(e.headers, (k + ": " + v).c_str());
  e.headers = curl_slist_append(e.headers, "Expect:");  // no 100-continue round trip
  curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
  curl_easy_setopt(e.h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e.h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &t);
  const bool has_body = request.read || !request.body.empty() || request.method == "POST" || request.method == "PUT";
  if (has_body) {
    curl_off_t len = request.content_length ? curl_off_t(*request.content_length) : curl_off_t(request.body.size());
    curl_easy_setopt(e.h, CURLOPT_POST, 1L);
    curl_easy_setopt(e.h, CURLOPT_POSTFIELDSIZE_LARGE, len);
    curl_easy_setopt(e.h, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(e.h, CURLOPT_READDATA, &t);
  }
  if (request.method != "GET" && request.method != "POST") curl_easy_setopt(e.h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.cancelled) {
    curl_easy_setopt(e.h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e.h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(e.h, CURLOPT_XFERINFODATA, &t);
  }
  CURLcode rc = curl_easy_perform(e.h);
  curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &response.status);
  if (rc != CURLE_OK) {
    response.error = !t.abort_reason.empty() ? t.abort_reason : failure_text(rc, e.errbuf);
    return response;
  }
  response.reached = true;
  return response;
}

Connection connect(double timeout, const ConnectOptions& options) {
  HubAddress h = options.hub ? *options.hub : hub();
  if (h.scheme != "https") return Connection(h, std::nullopt, timeout);
  bool fast = options.lookup_fast ? options.lookup_fast(h.host, h.port) : resolve_fast(h.host, h.port);
  if (fast) return Connection(h, std::nullopt, timeout);
  std::optional<std::string> saved = options.saved_address ? options.saved_address(h.host) : cached_ip(h.host);
  if (saved) {
    // Connect at once, TCP and TLS, with a short cap so that an address saved
    // on another network fails fast; the real exchange then dials it again.
    global_init();
    Easy probe;
    if (probe.h) {
      double cap = std::min(timeout, options.saved_address_cap);
      common_options(probe, h, saved, cap, cap, "/");
      curl_easy_setopt(probe.h, CURLOPT_CONNECT_ONLY, 1L);
      if (curl_easy_perform(probe.h) == CURLE_OK) return Connection(h, saved, timeout);
    }
  }
  return Connection(h, std::nullopt, timeout);
}

void set_ca_file(const fs::path& pem) {
  std::lock_guard lock(g_ca_mutex);
  g_ca_file = pem;
}

}  // namespace pelbo::hub_https
