#include "skills/updater_hub.h"

#include <mutex>

#include "base/files.h"
#include "base/text.h"
#include "base/utf8.h"
#include "config.h"
#include "hub_https.h"
#include "protocol.h"
#include "version.h"

namespace pelbo::updater_skill {

namespace {

constexpr size_t MAX_ANSWER_BYTES = 1000000;
constexpr size_t MAX_ERROR_BYTES = 100000;

std::mutex g_source_mutex;
HubSource g_source;

}  // namespace

Json _read_json(const std::filesystem::path& path, const Json& fallback) {
  try {
    auto data = read_file(path);
    if (!data) return fallback;
    auto j = parse_json(*data);
    return j ? *j : fallback;
  } catch (...) {
    return fallback;
  }
}

void _write_json(const std::filesystem::path& path, const Json& data) {
  try {
    write_file_atomic(path, dump_json(data));
  } catch (...) {
  }
}

std::string _clip(std::string_view text, size_t limit) {
  if (utf8::length(text) <= limit) return std::string(text);
  if (limit == 0) return "";
  return utf8::substr(text, 0, limit - 1) + "…";
}

void set_hub_source(HubSource source) {
  std::lock_guard lock(g_source_mutex);
  g_source = std::move(source);
}

std::pair<std::string, std::string> _hub() {
  HubSource source;
  {
    std::lock_guard lock(g_source_mutex);
    source = g_source;
  }
  if (source) {
    try {
      auto [base, key] = source();
      while (!base.empty() && base.back() == '/') base.pop_back();
      key = trim(key);
      if (!base.empty() && !key.empty()) return {base, key};
    } catch (...) {
    }
  }
  std::string key = trim(config::TOKEN());
  if (key.empty()) key = trim(config::config().env("PELBO_REMOTE_TOKEN").value_or(""));
  return {protocol::http_base_url(config::SERVER_URL()), key};
}

JsonAnswer _http_json(const std::string& method, const std::string& address, const std::string& key,
                      const std::optional<Json>& body, double timeout) {
  JsonAnswer answer;
  try {
    // The query travels as written; the rest is read as a hub address.
    size_t q = address.find('?');
    std::string query = q == std::string::npos ? "" : address.substr(q);
    hub_https::HubAddress target = hub_https::hub_from(address.substr(0, q));
    hub_https::HubAddress configured = hub_https::hub();
    // The hub itself is reached the way the connector reaches it; any other
    // address directly.
    bool is_hub = target.scheme == configured.scheme && target.host == configured.host && target.port == configured.port;
    hub_https::Connection conn = is_hub ? hub_https::connect(timeout) : hub_https::Connection(target, std::nullopt, timeout);

    hub_https::Request request;
    request.method = method;
    request.path = (target.base_path.empty() ? "/" : target.base_path) + query;
    request.headers = {{"Authorization", "Bearer " + key},
                       {"X-Pelbo-Client", "pc"},
                       {"Accept", "application/json"},
                       {"User-Agent", "ZavirOV/" + version::current_version()}};
    if (body) {
      request.headers.emplace_back("Content-Type", "application/json");
      request.body = dump_json(*body);
    }
    // Read no more than the limit of a success or of an error answer.
    std::string received;
    long status = 0;
    bool truncated = false;
    hub_https::BodySink sink;
    sink.write = [&](long st, const char* data, size_t size) {
      status = st;
      size_t limit = st >= 400 ? MAX_ERROR_BYTES : MAX_ANSWER_BYTES;
      size_t room = limit > received.size() ? limit - received.size() : 0;
      received.append(data, std::min(room, size));
      if (size > room) truncated = true;
      return !truncated;
    };
    sink.abort_reason = "answer too long";
    hub_https::Response response = conn.exchange(request, &sink);
    if (!response.reached && !truncated) return answer;
    answer.status = response.reached ? response.status : status;
    if (auto parsed = parse_json(utf8::sanitize(received))) answer.body = std::move(*parsed);
  } catch (...) {
    answer = {};
  }
  return answer;
}

}  // namespace pelbo::updater_skill
