#include "skills/meetings.h"

#include "base/text.h"
#include "base/utf8.h"
#include "meeting_bridge/meeting_bridge.h"
#include "skills/browser_url.h"

namespace pelbo::meetings {

namespace {

Json refuse(const char* error) { return Json{{"success", false}, {"error", error}}; }

// The host exactly as the link writes it: between "//" and the first "/",
// "\", "?" or "#", without a port. Empty when the link has no "//".
std::string written_host(const std::string& url) {
  size_t start = url.find("//");
  if (start == std::string::npos) return "";
  start += 2;
  size_t end = url.find_first_of("/\\?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (size_t colon = authority.rfind(':'); colon != std::string::npos) authority.resize(colon);
  return authority;
}

bool plain_host(const std::string& host) {
  if (host.empty()) return false;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool _allowed_link(const std::string& url) {
  auto parts = browser_url::split_url(url);
  if (!parts || parts->scheme != "https" || parts->has_credentials) return false;
  if (utf8::length(url) > 2048) return false;
  // Escapes, look-alike dots and other spellings that a browser would map are refused.
  if (!plain_host(written_host(url))) return false;
  std::string host = to_lower_ascii(parts->host);
  for (const char* allowed : HOSTS) {
    std::string entry = allowed;
    if (host == entry || (host.size() > entry.size() && host.ends_with("." + entry))) return true;
  }
  return false;
}

bool valid_job_id(const Json& job) {
  std::string id = job.is_null() ? "" : text(job);
  if (id.size() < 4 || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Json meeting_join(const Json& payload) {
  std::string url = trim(text(member(payload, "url")));
  if (!_allowed_link(url)) return refuse("I only join https links to Google Meet, Zoom and Teams meetings.");
  if (!valid_job_id(member(payload, "job"))) return refuse("Missing meeting id.");
  Json request = payload.is_object() ? payload : Json::object();
  request["url"] = url;
  return meeting_bridge::get_bridge().join(request);
}

Json meeting_leave(const Json& payload) { return meeting_bridge::get_bridge().command("leave", payload); }

Json meeting_speak(const Json& payload) {
  const Json& audio = member(payload, "audio");
  std::string clip = audio.is_null() ? "" : text(audio);
  if (clip.empty() || utf8::length(clip) > MAX_AUDIO_B64) return refuse("No audio to play, or it is too long.");
  return meeting_bridge::get_bridge().command("speak", payload);
}

Json meeting_chat(const Json& payload) {
  const Json& message = member(payload, "text");
  if (trim(message.is_null() ? "" : text(message)).empty()) return refuse("Nothing to post.");
  return meeting_bridge::get_bridge().command("chat", payload);
}

Json meeting_status(const Json&) {
  meeting_bridge::MeetingBridge& bridge = meeting_bridge::get_bridge();
  if (!bridge.started()) bridge.start();
  return bridge.status();
}

skills::SkillTable SKILLS() {
  meeting_bridge::PORT();  // a bad port setting leaves the module out
  return {{"meeting_join", meeting_join},
          {"meeting_leave", meeting_leave},
          {"meeting_speak", meeting_speak},
          {"meeting_chat", meeting_chat},
          {"meeting_status", meeting_status}};
}

}  // namespace pelbo::meetings
