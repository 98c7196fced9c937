#include "app_window/hub_json.h"

#include "base/text.h"
#include "base/utf8.h"
#include "config.h"
#include "protocol.h"

namespace pelbo {

namespace {

std::string status_sentence(long status) { return "The hub answered HTTP " + std::to_string(status) + "."; }

}  // namespace

Json hub_json(const std::string& method, const std::string& path, const std::optional<Json>& body, double timeout,
              const hub_https::ConnectOptions& options) {
  hub_https::Connection connection = hub_https::connect(timeout, options);
  const hub_https::HubAddress& hub = connection.hub();

  hub_https::Request request;
  request.method = method;
  request.path = hub.base_path + path;
  request.headers = hub_https::headers();
  request.headers.emplace_back("Accept", "application/json");
  if (body) {
    request.body = dump_json(*body);
    request.headers.emplace_back("Content-Type", "application/json");
  } else {
    request.headers.emplace_back("Content-Type", "");  // no form type on a bodiless POST
  }
  hub_https::Response response = connection.exchange(request);
  if (!response.reached) throw HubError("Can't reach your Pelbo server (" + hub.host + ").", std::nullopt, true);

  Json answer = Json::object();
  if (auto parsed = parse_json(utf8::sanitize(response.body)); parsed && parsed->is_object()) answer = *parsed;

  const long status = response.status;
  const int code = int(status);
  if (status == 401 || status == 403)
    throw HubError("The hub rejected this PC's token (check PELBO_REMOTE_TOKEN).", code);
  if (status == 502 || status == 503 || status == 504)
    throw HubError("Your Pelbo server isn't answering (HTTP " + std::to_string(status) + ") — it may be restarting.",
                   code, true);
  if (status >= 400) {
    const Json& detail = member(answer, "detail");
    std::string message = detail.is_string() && !trim(detail.get<std::string>()).empty() ? detail.get<std::string>()
                                                                                         : status_sentence(status);
    // The hub's own text could echo the key back; it never reaches a message.
    const std::string key = trim(config::TOKEN());
    if (!key.empty() && message.find(key) != std::string::npos) message = status_sentence(status);
    throw HubError(message, code);
  }
  // A redirect is not followed, so the request never reached its handler.
  if (status >= 300) throw HubError(status_sentence(status), code);
  return answer;
}

std::string web_url_for(const std::string& server_url, const std::string& path, const std::string& key) {
  return protocol::api_base_url(server_url) + path + "#token=" + percent_encode(key);
}

std::string _web_url(const std::string& path) { return web_url_for(config::SERVER_URL(), path, config::TOKEN()); }

}  // namespace pelbo
