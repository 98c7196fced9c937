// The server page's scenes: the hub frames that make the server device known
// and online, the hub's status answer and the agent's views
// (tests/server/scenes), and the page's REST calls pointed at the test hub.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app_window/hub_json.h"
#include "app_window/server/server_page.h"
#include "base/json.h"
#include "hub_https.h"

namespace pelbo::testing {

inline Json server_scene(const std::string& name = "server_overview") {
  std::ifstream in(std::string(PELBO_TEST_SOURCE_DIR) + "/server/scenes/" + name + ".json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto scene = parse_json(text.str());
  EXPECT_TRUE(scene && scene->is_object()) << "no readable server scene " << name;
  return scene ? *scene : Json::object();
}

// The page's hub calls go to the test hub on loopback, over plain http.
inline void use_test_hub(ServerPage& page, int port) {
  hub_https::ConnectOptions options;
  options.hub = hub_https::HubAddress{"http", "127.0.0.1", port, ""};
  options.lookup_fast = [](const std::string&, int) { return true; };
  page.hub_caller = [options](const std::string& method, const std::string& path, const std::optional<Json>& body,
                              double timeout) { return hub_json(method, path, body, timeout, options); };
}

// The same for a hub over TLS ("https://<name>:<port>"): by the certificate's
// name, which the tests' resolvers send to loopback.
inline void use_tls_test_hub(ServerPage& page, const std::string& https_url) {
  const std::string host_port = https_url.substr(https_url.find("//") + 2);
  const size_t colon = host_port.rfind(':');
  hub_https::ConnectOptions options;
  options.hub = hub_https::HubAddress{"https", host_port.substr(0, colon), std::stoi(host_port.substr(colon + 1)), ""};
  options.lookup_fast = [](const std::string&, int) { return true; };
  page.hub_caller = [options](const std::string& method, const std::string& path, const std::optional<Json>& body,
                              double timeout) { return hub_json(method, path, body, timeout, options); };
}

}  // namespace pelbo::testing
