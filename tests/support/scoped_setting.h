// A settings value (as the agent reads PELBO_* keys) for the scope of a
// test; the earlier value comes back afterwards, an unset one as empty.
#pragma once

#include <optional>
#include <string>

#include "config.h"

namespace pelbo::testing {

class ScopedSetting {
 public:
  ScopedSetting(std::string key, const std::string& value) : key_(std::move(key)), saved_(config::config().env(key_)) {
    config::config().set_env(key_, value);
  }
  ~ScopedSetting() { config::config().set_env(key_, saved_.value_or("")); }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  std::string key_;
  std::optional<std::string> saved_;
};

}  // namespace pelbo::testing
