// The wake word's pure rules: loudness, the wake phrase in a result, the
// end phrases and the profile learned from training.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/numfmt.h"
#include "base/regex.h"
#include "hey_pelbo.h"

namespace pelbo::hey_pelbo {

const std::vector<std::string> WAKE_PHRASES = {"hey pelbo", "ok pelbo", "okay pelbo"};

// The decoys sound like the name or a part of it, so that look-alike sounds
// land on them instead of on the name.
const std::vector<std::string> GRAMMAR = {
    "hey pelbo", "ok pelbo", "okay pelbo", "pelbo",  "hey",       "hello",      "okay",
    "elbow",     "pablo",    "bilbo",      "pillow", "belly",     "pebble",     "bell",
    "ball",      "people",   "hey elbow",  "hey pablo", "hey people", "[unk]"};

double _rms(std::string_view pcm16) {
  const size_t n = pcm16.size() / 2;
  if (n == 0) return 0.0;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const int16_t v = int16_t(uint16_t(uint8_t(pcm16[2 * i])) | uint16_t(uint8_t(pcm16[2 * i + 1])) << 8);
    sum += double(v) * double(v);
  }
  return std::sqrt(sum / double(n));
}

double speech_level(std::string_view pcm16) {
  std::vector<double> levels;
  for (size_t at = 0; at + BLOCK_BYTES <= pcm16.size(); at += BLOCK_BYTES) levels.push_back(_rms(pcm16.substr(at, BLOCK_BYTES)));
  if (levels.empty()) return 0.0;
  std::sort(levels.begin(), levels.end());
  return levels[std::min(levels.size() - 1, size_t(double(levels.size()) * 0.9))];
}

bool ends_conversation(const std::string& heard) {
  static const Regex end(END_RE, Regex::ICASE);
  try {
    return end.contains(heard);
  } catch (const RegexError&) {
    return false;
  }
}

std::vector<Word> result_words(const std::string& json) {
  std::vector<Word> words;
  std::optional<Json> j = parse_json(json);
  if (!j) return words;
  const Json& list = member(*j, "result");
  if (!list.is_array()) return words;
  for (const Json& w : list) {
    if (!w.is_object()) continue;
    words.push_back({text(member(w, "word")), num(member(w, "conf")).value_or(0.0), num(member(w, "start")).value_or(0.0)});
  }
  return words;
}

namespace {

bool is_wake_phrase(const std::string& a, const std::string& b) {
  const std::string joined = a + " " + b;
  return std::find(WAKE_PHRASES.begin(), WAKE_PHRASES.end(), joined) != WAKE_PHRASES.end();
}

double profile_value(const std::optional<Json>& profile, const char* key, double fallback) {
  if (!profile) return fallback;
  return num(member(*profile, key)).value_or(fallback);
}

}  // namespace

std::optional<WakeMatch> wake_position(const std::vector<Word>& words, const std::optional<Json>& profile) {
  const double hey_min = profile_value(profile, "hey_conf", MIN_HEY_CONF);
  const double name_min = profile_value(profile, "name_conf", MIN_NAME_CONF);
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (!is_wake_phrase(words[i].word, words[i + 1].word)) continue;
    if (words[i].conf < hey_min || words[i + 1].conf < name_min) continue;
    WakeMatch m;
    m.start = words[i].start;
    m.with_command = std::any_of(words.begin() + long(i) + 2, words.end(), [](const Word& w) { return w.word == "[unk]"; });
    return m;
  }
  return std::nullopt;
}

Json learn_profile(const std::vector<TrainingFind>& finds, double now) {
  double lowest_name = 1.0, lowest_hey = 1.0;
  std::vector<double> levels;
  for (const TrainingFind& f : finds) {
    lowest_name = std::min(lowest_name, f.name_conf);
    lowest_hey = std::min(lowest_hey, f.hey_conf);
    levels.push_back(f.level);
  }
  std::sort(levels.begin(), levels.end());
  const double middle = levels.empty() ? 0.0 : levels[levels.size() / 2];
  Json p = Json::object();
  p["name_conf"] = round_half_even(std::max(0.3, lowest_name - 0.08), 2);
  p["hey_conf"] = round_half_even(std::max(0.25, lowest_hey - 0.1), 2);
  p["min_level"] = round_half_even(middle * 0.4, 1);
  p["samples"] = finds.size();
  p["trained_at"] = static_cast<long long>(now);
  return p;
}

}  // namespace pelbo::hey_pelbo
