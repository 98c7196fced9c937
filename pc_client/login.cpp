#include "login.h"

#include <cctype>

#include "base/text.h"
#include "hub_https.h"

namespace pelbo::login {

namespace {

const char* const UNREACHABLE = "Couldn't reach the hub. Check the Hub URL and your internet connection.";
const char* const CODE_SHAPE = "Enter the 6-digit code from your email.";

std::string without_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

Json ok(Json fields = Json::object()) {
  Json out{{"ok", true}};
  for (auto& [k, v] : fields.items()) out[k] = v;
  return out;
}

Json refused(const std::string& sentence) { return Json{{"ok", false}, {"error", sentence}}; }

bool has_text(const Json& res, const char* key) {
  const Json& v = member(res, key);
  return v.is_string() ? !v.get<std::string>().empty() : !v.is_null();
}

// Step 1 of signing in or up: a challenge means the hub mailed a code.
Json mailed_code(const Json& res, const std::string& email, const std::string& fallback) {
  if (member(res, "otp_required") == Json(true) && has_text(res, "challenge")) {
    std::string answered = text(member(res, "email"));
    return ok({{"challenge", member(res, "challenge")}, {"email", answered.empty() ? email : answered}});
  }
  return _fail(res, fallback);
}

}  // namespace

RawAnswer send_json(const std::string& base, const std::string& path, const Json& body, const std::string& token,
                    const std::string& method, double timeout) {
  hub_https::Connection connection(hub_https::hub_from(without_trailing_slashes(base)), std::nullopt, timeout);
  hub_https::Request request;
  request.method = method;
  request.path = connection.hub().base_path + path;
  request.body = dump_json(body.is_null() ? Json::object() : body);
  request.headers = {{"Content-Type", "application/json"}, {"X-Pelbo-Client", CLIENT_LABEL}};
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
  hub_https::Response response = connection.exchange(request);
  return RawAnswer{response.reached, response.status, std::move(response.body), std::move(response.error)};
}

Json _call(const std::string& hub, const std::string& path, const Json& body, const std::string& token,
           const std::string& method) {
  RawAnswer raw = send_json(hub, path, body, token, method, TIMEOUT);
  if (!raw.reached) return Json{{"success", false}, {"error", UNREACHABLE}};
  if (raw.status < 400) {
    auto parsed = parse_json(trim(raw.body).empty() ? "{}" : raw.body);
    if (!parsed) return Json{{"success", false}, {"error", UNREACHABLE}};
    return parsed->is_object() ? *parsed : Json{{"success", true}};
  }
  auto parsed = parse_json(raw.body);
  Json data = parsed && parsed->is_object() ? *parsed : Json::object();
  Json message = member(data, "error");
  if (message.is_null() || (message.is_string() && message.get<std::string>().empty())) message = member(data, "detail");
  std::string sentence;
  if (message.is_array()) sentence = "Check what you typed.";
  else if (message.is_string()) sentence = message.get<std::string>();
  else if (!message.is_null()) sentence = dump_json(message);
  if (sentence.empty() && raw.status == 429) sentence = "Too many tries. Wait a few minutes and try again.";
  if (sentence.empty()) sentence = "The hub answered HTTP " + std::to_string(raw.status) + ".";
  return Json{{"success", false}, {"error", sentence}, {"_status", raw.status}};
}

Json _fail(const Json& res, const std::string& fallback) {
  std::string error = text(member(res, "error"));
  return refused(error.empty() ? fallback : error);
}

std::string code_digits(const std::string& code) {
  std::string digits;
  for (char c : code)
    if (c >= '0' && c <= '9') digits += c;
  return digits;
}

Json sign_in(const std::string& hub, const std::string& email, const std::string& password) {
  std::string address = trim(email);
  if (address.empty() || password.empty()) return refused("Enter your email and password.");
  Json res = _call(hub, "/api/v1/auth/login", Json{{"email", address}, {"password", password}});
  return mailed_code(res, address, "Email or password is wrong.");
}

Json register_account(const std::string& hub, const std::string& email, const std::string& password,
                      const std::string& name) {
  std::string address = trim(email);
  if (address.empty() || password.empty()) return refused("Enter your email and choose a password.");
  Json res = _call(hub, "/api/v1/auth/register", Json{{"email", address}, {"password", password}, {"name", trim(name)}});
  return mailed_code(res, address, "The hub didn't accept that sign-up.");
}

Json verify_code(const std::string& hub, const std::string& challenge, const std::string& code,
                 const std::string& device_id, const std::string& device_name) {
  std::string digits = code_digits(code);
  if (digits.size() != 6) return refused(CODE_SHAPE);
  Json session = _call(hub, "/api/v1/auth/login/otp", Json{{"challenge", challenge}, {"code", digits}});
  std::string token = text(member(session, "token"));
  if (token.empty()) return _fail(session, "That code is wrong or has expired.");

  Json result;
  try {
    Json key = _call(hub, "/api/v1/auth/device-key",
                     Json{{"device_id", device_id}, {"device_type", "pc"}, {"name", device_name}}, token);
    std::string device_key = text(member(key, "device_key"));
    if (device_key.empty()) {
      result = _fail(key, "The hub didn't give this PC a connection key.");
    } else {
      std::string email = text(member(key, "email"));
      if (email.empty()) email = text(member(member(session, "user"), "email"));
      result = ok({{"device_key", device_key}, {"email", email}});
    }
  } catch (...) {
    _call(hub, "/api/v1/auth/logout", Json::object(), token);
    throw;
  }
  // The session lives only for the key exchange.
  _call(hub, "/api/v1/auth/logout", Json::object(), token);
  return result;
}

Json request_reset(const std::string& hub, const std::string& email) {
  std::string address = trim(email);
  if (address.empty()) return refused("Enter the email of your account.");
  Json res = _call(hub, "/api/v1/auth/password-reset", Json{{"email", address}});
  if (member(res, "success") == Json(true) && has_text(res, "challenge"))
    return ok({{"challenge", member(res, "challenge")}, {"email", address}});
  return _fail(res, "The hub couldn't send a code.");
}

Json finish_reset(const std::string& hub, const std::string& challenge, const std::string& code,
                  const std::string& new_password) {
  std::string digits = code_digits(code);
  if (digits.size() != 6) return refused(CODE_SHAPE);
  Json res = _call(hub, "/api/v1/auth/password-reset/complete",
                   Json{{"challenge", challenge}, {"code", digits}, {"password", new_password}});
  if (member(res, "success") == Json(true)) return ok();
  return _fail(res, "That code is not valid or has expired.");
}

}  // namespace pelbo::login
