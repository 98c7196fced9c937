#include "app_window/pages/assistant_model.h"

#include <algorithm>

#include "base/exception_text.h"
#include "base/text.h"

namespace pelbo {

const std::vector<std::string>& SUGGESTIONS() {
  static const std::vector<std::string> items = {"What's my battery?", "Volume 40", "Open YouTube",
                                                 "Take a screenshot", "Pause music"};
  return items;
}

const std::vector<std::string>& MEETING_PLATFORMS() {
  static const std::vector<std::string> items = {"Google Calendar", "Microsoft Teams", "Zoom"};
  return items;
}

const std::vector<std::string>& MESSAGE_CHANNELS() {
  static const std::vector<std::string> items = {"WhatsApp", "Email"};
  return items;
}

void InputHistory::add(const std::string& text) {
  if (entries_.empty() || entries_.back() != text) entries_.push_back(text);
  if (entries_.size() > MAX) entries_.erase(entries_.begin(), entries_.end() - MAX);
  position_.reset();
}

std::optional<std::string> InputHistory::step(int direction, const std::string& typed) {
  if (entries_.empty()) return std::nullopt;
  const long long length = static_cast<long long>(entries_.size());
  if (!position_) {
    if (direction > 0) return std::nullopt;
    unsent_ = typed;
    position_ = entries_.size();
  }
  const long long next = std::clamp(static_cast<long long>(*position_) + direction, 0LL, length);
  if (next == length) {
    position_.reset();
    return unsent_;
  }
  position_ = static_cast<std::size_t>(next);
  return entries_[*position_];
}

namespace {

// A field's text when it holds something: null, missing and "" hold nothing.
std::optional<std::string> filled(const Json& record, const char* key) {
  const Json& v = member(record, key);
  if (v.is_null()) return std::nullopt;
  std::string t = text(v);
  if (t.empty()) return std::nullopt;
  return t;
}

bool is_true(const Json& v) { return v.is_boolean() && v.get<bool>(); }

}  // namespace

Json completed_answer(const Json* answer, std::exception_ptr failure) {
  if (failure) return Json{{"success", false}, {"reply", "Something went wrong: " + exception_text(failure)}};
  if (!answer) return Json::object();
  if (answer->is_object()) return *answer;
  return Json{{"reply", text(*answer)}};
}

Reply resolve_reply(const Json& answer, long long elapsed_ms, bool speak) {
  const Json result = answer.is_object() ? answer : Json::object();
  const bool ok = succeeded(result);
  Reply reply;
  if (auto t = filled(result, "reply"))
    reply.text = *t;
  else if (auto e = filled(result, "error"))
    reply.text = *e;
  else
    reply.text = ok ? "Done." : "That didn't work.";

  std::vector<std::string> parts;
  if (!ok) {
    const std::string code = text(member(result, "error"));
    if (code == "OFFLINE" || code == "SEND_FAILED" || code == "DISCONNECTED" || code == "TIMEOUT")
      parts.push_back(to_lower_ascii(code));
  }
  if (is_true(member(result, "fast_path"))) {
    parts.push_back("\u26a1 fast path");
  } else {
    const Json& llm = member(member(result, "timings"), "llm_ms");
    if (!llm.is_null()) parts.push_back("LLM " + text(llm) + " ms");
  }
  std::vector<std::string> tools;
  const Json& listed = member(result, "tools");
  if (listed.is_array())
    for (const Json& tool : listed) {
      if (tools.size() == 3) break;
      if (!tool.is_object()) continue;
      if (auto name = filled(tool, "name")) tools.push_back(*name);
    }
  if (!tools.empty()) parts.push_back(join(tools, ", "));
  parts.push_back(std::to_string(elapsed_ms) + " ms");
  reply.meta = join(parts, META_SEPARATOR);
  reply.error = !ok;

  const Json& audio = member(result, "audio_base64");
  if (speak && ok && audio.is_string() && !audio.get<std::string>().empty()) reply.audio = audio.get<std::string>();
  return reply;
}

std::string meeting_sentence(const std::string& title, const std::string& platform, const std::string& when) {
  std::string t = trim(title), w = trim(when);
  if (t.empty()) t = "Discussion";
  if (w.empty()) w = "tomorrow at 3 PM";
  return "Schedule a " + platform + " meeting titled '" + t + "' " + w;
}

std::optional<std::string> message_sentence(const std::string& channel, const std::string& to,
                                            const std::string& body) {
  const std::string how = channel == "WhatsApp" ? "WhatsApp" : "email";
  const std::string who = trim(to), what = trim(body);
  if (who.empty() || what.empty()) return std::nullopt;
  return "Send a " + how + " message to '" + who + "' saying: '" + what + "'";
}

}  // namespace pelbo
