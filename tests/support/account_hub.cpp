#include "support/account_hub.h"

#include "base/json.h"

namespace pelbo::testing {

struct AccountHub::State {
  std::mutex mutex;
  Setup setup;
  std::map<std::string, RestAnswer> forced;
  std::function<void(int)> poll_hook;
  int polls = 0;
  std::map<std::string, std::string> challenges;  // challenge -> email
  int next_challenge = 1;
};

namespace {

RestAnswer json_answer(int status, const Json& body) {
  RestAnswer a;
  a.status = status;
  a.body = dump_json(body);
  return a;
}

}  // namespace

AccountHub::AccountHub() : AccountHub(Setup{}) {}
AccountHub::AccountHub(Setup setup) : state_(std::make_shared<State>()) { state_->setup = std::move(setup); }

void AccountHub::force(const std::string& path, RestAnswer answer) {
  std::lock_guard lock(state_->mutex);
  state_->forced[path] = std::move(answer);
}

void AccountHub::on_poll(std::function<void(int)> hook) {
  std::lock_guard lock(state_->mutex);
  state_->poll_hook = std::move(hook);
}

int AccountHub::polls() const {
  std::lock_guard lock(state_->mutex);
  return state_->polls;
}

std::function<RestAnswer(const RecordedRequest&)> AccountHub::handler(const std::string& base_url) {
  std::shared_ptr<State> st = state_;
  return [st, base_url](const RecordedRequest& req) -> RestAnswer {
    std::string path = req.target.substr(0, req.target.find('?'));
    Json body = parse_json(req.body).value_or(Json::object());
    std::string bearer;
    if (auto it = req.headers.find("authorization"); it != req.headers.end() && it->second.rfind("Bearer ", 0) == 0)
      bearer = it->second.substr(7);
    std::function<void(int)> hook;
    int poll = 0;
    {
      std::lock_guard lock(st->mutex);
      if (path == "/api/v1/pair/poll") {
        poll = ++st->polls;
        hook = st->poll_hook;
      }
    }
    if (hook) hook(poll);
    std::lock_guard lock(st->mutex);
    const Setup& s = st->setup;
    if (auto it = st->forced.find(path); it != st->forced.end()) return it->second;
    auto new_challenge = [&](const std::string& email) {
      std::string c = "challenge-" + std::to_string(st->next_challenge++);
      st->challenges[c] = email;
      return c;
    };
    if (path == "/api/v1/auth/login") {
      if (text(member(body, "email")) != s.email || text(member(body, "password")) != s.password)
        return json_answer(401, {{"detail", "Email or password is wrong."}});
      return json_answer(200, {{"otp_required", true}, {"challenge", new_challenge(s.email)}, {"email", s.email}});
    }
    if (path == "/api/v1/auth/register") {
      std::string email = text(member(body, "email"));
      if (text(member(body, "password")).size() < 10)
        return json_answer(422, {{"detail", Json::array({{{"loc", {"body", "password"}}, {"msg", "too short"}}})}});
      return json_answer(200, {{"otp_required", true}, {"challenge", new_challenge(email)}, {"email", email}});
    }
    if (path == "/api/v1/auth/login/otp") {
      auto it = st->challenges.find(text(member(body, "challenge")));
      if (it == st->challenges.end() || text(member(body, "code")) != s.code)
        return json_answer(400, {{"detail", "That code isn't right. Check the email and try again."}});
      return json_answer(200, {{"token", s.session}, {"user", {{"email", it->second}}}});
    }
    if (path == "/api/v1/auth/device-key") {
      if (bearer != s.session) return json_answer(401, {{"detail", "Not signed in."}});
      return json_answer(200, {{"device_key", s.device_key}, {"email", s.email}});
    }
    if (path == "/api/v1/auth/logout") return json_answer(200, {{"success", true}});
    if (path == "/api/v1/auth/password-reset")
      return json_answer(200, {{"success", true}, {"challenge", new_challenge(text(member(body, "email")))}});
    if (path == "/api/v1/auth/password-reset/complete") {
      if (!st->challenges.count(text(member(body, "challenge"))) || text(member(body, "code")) != s.code)
        return json_answer(400, {{"detail", "That code is not valid or has expired."}});
      return json_answer(200, {{"success", true}});
    }
    if (path == "/api/v1/pair/start") {
      std::string verify = !s.verify_url.empty() ? s.verify_url : base_url + "/pair?code=" + s.pair_code;
      Json a{{"success", true}, {"code", s.pair_code}, {"verify_url", verify}, {"poll_secret", "poll-secret-1"}};
      if (s.expires_in > 0) a["expires_in"] = s.expires_in;
      return json_answer(200, a);
    }
    if (path == "/api/v1/pair/poll") {
      if (text(member(body, "poll_secret")) != "poll-secret-1") return json_answer(403, {{"detail", "Wrong secret."}});
      if (!s.approve || poll <= s.pending_polls) return json_answer(200, {{"status", "pending"}});
      return json_answer(200, {{"status", "approved"}, {"device_key", s.device_key}, {"email", s.email}});
    }
    return json_answer(404, {{"detail", "Not Found"}});
  };
}

std::vector<std::string> request_paths(const TestHub& hub) {
  std::vector<std::string> out;
  for (const auto& r : hub.requests()) out.push_back(r.target.substr(0, r.target.find('?')));
  return out;
}

}  // namespace pelbo::testing
