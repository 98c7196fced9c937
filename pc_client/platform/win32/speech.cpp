#include "platform/speech.h"

#include <chrono>

#include "base/process.h"
#include "platform/win32/win32_util.h"
// After <windows.h>, which it needs.
#include <mmsystem.h>

namespace pelbo::platform {
namespace {

// Fixed text: the words reach it only through the environment.
constexpr const char* SPEAK_SCRIPT =
    "Add-Type -AssemblyName System.Speech; "
    "$s = New-Object System.Speech.Synthesis.SpeechSynthesizer; "
    "$s.Speak($env:PELBO_SPEAK_TEXT); $s.Dispose()";

bool mci(const std::wstring& command) { return mciSendStringW(command.c_str(), nullptr, 0, nullptr) == 0; }

}  // namespace

bool play_mp3_file(const std::filesystem::path& file) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  std::wstring alias = L"pelbo_" + std::to_wstring(ms);
  if (!mci(L"open \"" + file.wstring() + L"\" type mpegvideo alias " + alias)) return false;
  mci(L"play " + alias + L" wait");
  mci(L"close " + alias);
  return true;
}

bool speak_offline(const std::string& text) {
  if (text.empty()) return false;
  ProcessOptions o;
  o.argv = {win32::powershell_exe(), "-NoProfile", "-NonInteractive", "-Command", SPEAK_SCRIPT};
  o.env["PELBO_SPEAK_TEXT"] = text;
  o.timeout_sec = 60.0;
  o.no_window = true;
  ProcessResult r = process_runner().run(o);
  return r.started && !r.timed_out && r.exit_code == 0;
}

}  // namespace pelbo::platform
