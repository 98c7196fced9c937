#include "platform/speech.h"

#include "base/process.h"

namespace pelbo::platform {

// No MP3 player of our own on Linux: the caller falls back to offline speech.
bool play_mp3_file(const std::filesystem::path&) { return false; }

bool speak_offline(const std::string& text) {
  if (text.empty() || !find_program("espeak-ng")) return false;
  ProcessOptions o;
  o.argv = {"espeak-ng", "--stdin"};
  o.stdin_data = text;
  o.timeout_sec = 60.0;
  ProcessResult r = process_runner().run(o);
  return r.started && !r.timed_out && r.exit_code == 0;
}

}  // namespace pelbo::platform
