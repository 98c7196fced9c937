// The engine's hub REST calls, over libcurl. Blocking; never on the loop.
#include <curl/curl.h>

#include <mutex>

#include "client.h"
#include "client_impl.h"
#include "protocol.h"

namespace pelbo {

namespace {

constexpr long REST_TIMEOUT_SEC = 10;

size_t collect_body(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

Json failure(const std::string& error) { return Json{{"success", false}, {"error", error}}; }

}  // namespace

std::string PCClientNode::http_base_url() const { return protocol::http_base_url(server_url()); }
std::string PCClientNode::api_base_url() const { return protocol::api_base_url(server_url()); }

Json PCClientNode::api_request(const std::string& method, const std::string& path, const std::optional<Json>& body) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) return failure("Could not start an HTTP request.");
  std::string url = http_base_url() + path;
  std::string payload = body ? dump_json(*body) : std::string();
  std::string answer;
  std::string auth = "Authorization: Bearer " + token();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, auth.c_str());
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "X-Pelbo-Client: pc");
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  }
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, REST_TIMEOUT_SEC);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // the key never follows a redirect
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // Windows: the system's ROOT store as well (Linux reads its bundle anyway).
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
  curl_blob ca{};
  const std::string& extra_ca = impl_->opt.extra_ca_pem;
  if (!extra_ca.empty()) {
    ca.data = const_cast<char*>(extra_ca.data());
    ca.len = extra_ca.size();
    ca.flags = CURL_BLOB_NOCOPY;
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &ca);
  }
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return failure(error[0] ? error : curl_easy_strerror(rc));
  auto parsed = parse_json(answer);
  if (status >= 400) return parsed ? *parsed : failure("HTTP " + std::to_string(status));
  if (!parsed) return failure("The hub's answer (HTTP " + std::to_string(status) + ") is not JSON.");
  return *parsed;
}

Json PCClientNode::remove_device(const std::string& device_id) {
  Json answer = api_request("DELETE", "/api/v1/account/devices/" + protocol::path_segment(device_id));
  if (member(answer, "success") == true) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->devices->contains(device_id)) {
      Json map = *impl_->devices;
      map.erase(device_id);
      impl_->devices = std::make_shared<const Json>(std::move(map));
    }
  }
  return answer;
}

Json PCClientNode::update_device_name(const std::string& device_id, const std::string& new_name) {
  Json answer = api_request("PATCH", "/api/v1/account/devices/" + protocol::path_segment(device_id),
                            Json{{"name", new_name}, {"label", new_name}});
  if (member(answer, "success") == true) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->devices->contains(device_id)) {
      Json map = *impl_->devices;
      map[device_id]["name"] = new_name;
      impl_->devices = std::make_shared<const Json>(std::move(map));
    }
  }
  return answer;
}

}  // namespace pelbo
