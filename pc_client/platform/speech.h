// Sound out of the PC's speakers: an MP3 file, or the system's offline
// voice. Both wait until the sound has ended.
#pragma once

#include <filesystem>
#include <string>

namespace pelbo::platform {

// Plays an MP3 file to its end; false when it could not be played.
bool play_mp3_file(const std::filesystem::path& file);

// Speaks `text` with the system's offline voice (Windows: System.Speech
// through a fixed PowerShell script; Linux: espeak-ng when installed). The
// text reaches the speech program only as data. False when it could not be
// spoken.
bool speak_offline(const std::string& text);

}  // namespace pelbo::platform
