#include "tools/media_session.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/base64.h"
#include "base/numfmt.h"
#include "base/text.h"
#include "base/utf8.h"
#include "imaging/codec.h"
#include "imaging/resample.h"

namespace pelbo::media_session {
namespace {

constexpr size_t MAX_TEXT = 200;
constexpr int ART_JPEG_QUALITY = 80;

std::string state_name(int status) {
  if (status == 3) return "stopped";
  if (status == 4) return "playing";
  return "paused";
}

double tenths(double seconds) { return round_half_even(seconds, 1); }

bool is_upper(char32_t c) { return c < 128 ? (c >= 'A' && c <= 'Z') : false; }
bool is_lower(char32_t c) { return c < 128 ? (c >= 'a' && c <= 'z') : false; }

}  // namespace

bool available() {
  try {
    return platform::media_backend().available();
  } catch (const std::exception&) {
    return false;
  }
}

std::string art_id(const std::string& title, const std::string& artist, const std::string& album) {
  std::string key = title + "|" + artist + "|" + album;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 5; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::optional<Json> media_snapshot_of(const platform::MediaSessionInfo& s, double wall_now) {
  if (s.title.empty() && s.artist.empty()) return std::nullopt;
  double start = tenths(s.start), end = tenths(s.end), position = tenths(s.position);
  double duration = end == 0 ? 0.0 : std::max(0.0, tenths(end - start));
  return Json{{"title", utf8::substr(s.title, 0, MAX_TEXT)},
              {"artist", utf8::substr(s.artist, 0, MAX_TEXT)},
              {"album", utf8::substr(s.album, 0, MAX_TEXT)},
              {"app", friendly_app(s.app_id)},
              {"state", state_name(s.status)},
              {"can_play", s.can_play},
              {"can_pause", s.can_pause},
              {"can_next", s.can_next},
              {"can_prev", s.can_prev},
              {"can_seek", s.can_seek},
              {"duration_sec", duration},
              {"position_sec", std::max(0.0, tenths(position - start))},
              {"art_id", art_id(s.title, s.artist, s.album)},
              {"at", tenths(wall_now)}};
}

std::optional<Json> snapshot(Clock& clock) {
  try {
    auto& backend = platform::media_backend();
    if (!backend.available()) return std::nullopt;
    auto session = backend.current_session();
    if (!session) return std::nullopt;
    return media_snapshot_of(*session, clock.wall());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> album_art() {
  try {
    auto& backend = platform::media_backend();
    if (!backend.available()) return std::nullopt;
    auto bytes = backend.thumbnail(ART_MAX_BYTES);
    if (!bytes || bytes->empty() || bytes->size() > ART_MAX_BYTES) return std::nullopt;
    std::string_view data(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto picture = decode_png(data);
    if (!picture) picture = decode_jpeg(data);
    if (!picture || picture->empty()) return std::nullopt;
    ImageSize fit = fit_within(picture->width, picture->height, {ART_PX, ART_PX});
    if (fit.width != picture->width || fit.height != picture->height)
      picture = resize_lanczos3(*picture, fit.width, fit.height);
    return base64_encode(encode_jpeg(*picture, ART_JPEG_QUALITY));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool control(std::string_view command_in, std::optional<double> value) {
  using platform::MediaCommand;
  try {
    auto& backend = platform::media_backend();
    if (!backend.available()) return false;
    std::string command = to_lower_ascii(command_in);
    if (command == "seek") {
      if (!value || !std::isfinite(*value)) return false;
      auto session = backend.current_session();
      if (!session) return false;
      double target = session->start + std::max(0.0, *value);
      return backend.command(MediaCommand::Seek, static_cast<int64_t>(target * 1e7));
    }
    static const std::pair<const char*, MediaCommand> table[] = {
        {"play", MediaCommand::Play},         {"pause", MediaCommand::Pause},
        {"play_pause", MediaCommand::TogglePlayPause}, {"toggle", MediaCommand::TogglePlayPause},
        {"next", MediaCommand::Next},         {"prev", MediaCommand::Previous},
        {"previous", MediaCommand::Previous}, {"stop", MediaCommand::Stop}};
    for (auto& [name, cmd] : table)
      if (command == name) return backend.command(cmd);
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

std::string friendly_app(std::string_view app_id) {
  std::string id = trim(app_id);
  if (id.empty()) return "";
  if (auto bang = id.rfind('!'); bang != std::string::npos) id = id.substr(bang + 1);
  if (auto slash = id.rfind('\\'); slash != std::string::npos) id = id.substr(slash + 1);
  if (ends_with_ci(id, ".exe")) id.resize(id.size() - 4);
  if (auto under = id.find('_'); under != std::string::npos) id.resize(under);
  if (auto dot = id.rfind('.'); dot != std::string::npos) id = id.substr(dot + 1);

  std::u32string in = utf8::decode(id), spaced;
  for (size_t i = 0; i < in.size(); ++i) {
    if (i > 0 && is_upper(in[i]) && !is_upper(in[i - 1]) && in[i - 1] != U' ') spaced += U' ';
    spaced += in[i];
  }
  std::string out = utf8::encode(spaced);
  bool has_letters = false, has_upper = false;
  for (char32_t c : spaced) {
    has_letters |= is_upper(c) || is_lower(c);
    has_upper |= is_upper(c);
  }
  if (!has_letters || has_upper) return trim(out);
  // All lower case: a capital initial for each word.
  std::string titled = trim(out);
  bool start = true;
  for (char& c : titled) {
    if (start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    start = !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c & 0x80));
  }
  return titled;
}

}  // namespace pelbo::media_session
