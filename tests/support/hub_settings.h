// The window's hub calls (hub_json and the web links) pointed at a test
// hub's address with the test key, for one test; the settings come back
// when it ends.
#pragma once

#include <optional>
#include <string>

#include "config.h"
#include "support/engine_run.h"
#include "support/scoped_setting.h"

namespace pelbo::testing {

class HubSettings {
 public:
  explicit HubSettings(const std::string& url) { point_at(url); }
  ~HubSettings() {
    url_.reset();
    config::config().reload();
    config::config().set_token(saved_token_);
  }
  HubSettings(const HubSettings&) = delete;
  HubSettings& operator=(const HubSettings&) = delete;

  void point_at(const std::string& url) {
    url_.reset();
    url_.emplace("PELBO_SERVER_URL", url);
    config::config().reload();
    config::config().set_token(TEST_KEY);
  }

 private:
  std::string saved_token_ = config::TOKEN();
  std::optional<ScopedSetting> url_;
};

}  // namespace pelbo::testing
