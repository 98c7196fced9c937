// This PC's device key for the scope of a test; the earlier key comes back
// afterwards.
#pragma once

#include <string>

#include "config.h"

namespace pelbo::testing {

class ScopedKey {
 public:
  explicit ScopedKey(const std::string& key) { config::config().set_token(key); }
  ~ScopedKey() { config::config().set_token(saved_); }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;

 private:
  std::string saved_ = config::TOKEN();
};

}  // namespace pelbo::testing
