// The hub's account paths for the test hub: sign-in with a mailed code,
// sign-up, the device key, logout, password reset and pairing, with its own
// accounts and codes. Install with TestHub::set_rest_handler(account.handler()).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "support/test_hub.h"

namespace pelbo::testing {

class AccountHub {
 public:
  struct Setup {
    std::string email = "ana@example.com";
    std::string password = "correct horse battery";
    std::string code = "123456";  // every mailed code
    std::string session = "session-token-1";
    std::string device_key = "dk_test_0123456789abcdefghij";
    std::string pair_code = "K7Q-4ZP";
    std::string verify_url;       // default: the hub's /pair?code=<pair code>
    int pending_polls = 2;        // polls answered "pending" before the approval
    bool approve = true;          // false: the polls stay pending
    double expires_in = 600;
  };

  AccountHub();
  explicit AccountHub(Setup setup);

  // The REST handler to install on the test hub; `base_url` makes the default verify_url.
  std::function<RestAnswer(const RecordedRequest&)> handler(const std::string& base_url = "");
  // A forced answer for one path (the method is POST), in place of the account logic.
  void force(const std::string& path, RestAnswer answer);
  // Called on the hub's thread at each poll before it is answered.
  void on_poll(std::function<void(int poll)> hook);
  int polls() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The paths of the recorded requests, in order.
std::vector<std::string> request_paths(const TestHub& hub);

}  // namespace pelbo::testing
