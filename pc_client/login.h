// The hub's account sign-in calls that give this PC its device key: email
// and password, then the mailed 6-digit code, whose short session is traded
// at once for the device key and then ended. Sign-up and password reset use
// the same mailed-code steps.
//
// Every call blocks (one request time-out each), never throws because of the
// network, and answers a record: ok true with the step's fields, or ok false
// with `error`, a sentence for the person. No password, code, session or key
// is ever logged or put into an error text.
#pragma once

#include <string>

#include "base/json.h"

namespace pelbo::login {

inline constexpr double TIMEOUT = 20.0;
inline constexpr const char* CLIENT_LABEL = "pc";

// One request to the hub at `hub` (its base address) + `path`. Gives the
// hub's JSON object for a successful status; for an error status success
// false, `error` and `_status`; for a failure on the way success false and
// `error`.
Json _call(const std::string& hub, const std::string& path, const Json& body = Json::object(),
           const std::string& token = "", const std::string& method = "POST");

// ok false with the answer's `error`, or `fallback`.
Json _fail(const Json& res, const std::string& fallback);

// Step 1: ok true, `challenge` and `email` once the hub mailed a code.
Json sign_in(const std::string& hub, const std::string& email, const std::string& password);
// Sign-up: as sign_in.
Json register_account(const std::string& hub, const std::string& email, const std::string& password,
                      const std::string& name = "");
// Step 2: the code for a session, the session for this PC's key, then the
// session ends. ok true, `device_key` and `email`.
Json verify_code(const std::string& hub, const std::string& challenge, const std::string& code,
                 const std::string& device_id, const std::string& device_name);
// Forgot password, step 1: ok true, `challenge` and `email`.
Json request_reset(const std::string& hub, const std::string& email);
// Forgot password, step 2: ok true once the new password is set.
Json finish_reset(const std::string& hub, const std::string& challenge, const std::string& code,
                  const std::string& new_password);

// Only the digits of a typed code.
std::string code_digits(const std::string& code);

}  // namespace pelbo::login

namespace pelbo::login {

// One JSON POST (or `method`) to `base` + `path` with the sign-in headers and
// `token` as bearer when given, certificates checked. Shared with pairing.
struct RawAnswer {
  bool reached = false;
  long status = 0;
  std::string body;
  std::string error;  // the failure on the way, as the network library words it
};
RawAnswer send_json(const std::string& base, const std::string& path, const Json& body, const std::string& token,
                    const std::string& method, double timeout);

}  // namespace pelbo::login
