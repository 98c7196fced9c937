// The local action executor: carries out one action on this PC, by name and
// payload, and always answers with an ActionResult (a JSON object; only
// `success` false is a failure). It walks the PC action table, then the
// skill registry; no error ever leaves it. It also owns the pop-up notice
// and a few operations that the table and other modules share: clipboard
// text, speech, ending a process by id and opening a folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json.h"
#include "pc_actions.h"
#include "platform/shell_open.h"
#include "tools/process_tools.h"

namespace pelbo {

class Clock;
class Sleeper;

// Shows a pop-up: title, message, and the user's words that led to the
// action (empty when there are none).
using Notifier = std::function<void(const std::string& title, const std::string& message, const std::string& query)>;

// Process names that ending a process by id refuses, compared in lower
// case: the same list as the app tools'.
inline const std::vector<std::string>& PROTECTED_PROCESSES = tools::PROTECTED_PROCESSES;

// Spoken folder names, each to a place under the home folder (its parts).
inline const std::vector<std::pair<std::string, std::vector<std::string>>> KNOWN_FOLDERS = {
    {"home", {}},
    {"user", {}},
    {"desktop", {"Desktop"}},
    {"documents", {"Documents"}},
    {"docs", {"Documents"}},
    {"downloads", {"Downloads"}},
    {"download", {"Downloads"}},
    {"pictures", {"Pictures"}},
    {"photos", {"Pictures"}},
    {"screenshots", {"Pictures", "Screenshots"}},
    {"music", {"Music"}},
    {"videos", {"Videos"}},
};

// How long a process asked to end has before it is killed.
constexpr double KILL_GRACE_SEC = 3.0;

// What the executor reaches beyond itself. Every member left empty takes
// the program's own: the PC action table, the skill registry, the HUD
// toast, the platform layer, the system clock. Tests replace them.
struct ExecutorEnv {
  const PcActionTable* table = nullptr;
  std::function<std::optional<Json>(const std::string& action, const Json& payload)> run_skill;
  std::function<void(const std::string& title, const std::string& message, const std::string& query)> show_toast;
  // Closes an app by name (the app tools' `close_app`).
  std::function<Json(const std::string& target, bool force)> close_app;
  // The machine's processes are platform::processes(); tests install a fake there.
  std::function<platform::ShellOpenResult(const std::string& path)> shell_open;
  std::function<bool(const std::filesystem::path& mp3)> play_mp3;
  std::function<bool(const std::string& text)> speak_offline;
  const Clock* clock = nullptr;
  Sleeper* sleeper = nullptr;
};

class LocalExecutor {
 public:
  // Without a notifier, notices appear as HUD toasts.
  explicit LocalExecutor(Notifier notifier = {}, ExecutorEnv env = {});

  // Runs one action; blocking, called on worker threads, never throws.
  Json execute_action(const std::string& action, const Json& payload = nullptr);

  // Shows a pop-up notice (the title gets "⚡ " in front); never fails.
  void _notify_user(const std::string& title, const std::string& message, const std::string& query = {});

  // Ends a process by `pid`, or, with only a `name`, closes that app.
  Json _kill_process(const Json& payload);

  // Opens a known folder ("downloads") or a path.
  Json _open_folder(const std::string& text);

  // True unless every way of setting the clipboard failed.
  bool set_clipboard_text(const std::string& text);
  // The clipboard's text, or an empty text.
  std::string get_clipboard_text();

  // Speaks on the PC's speakers: the recorded voice when `audio_base64` is
  // given (MP3), else the system's offline voice. Unless `blocking`, returns
  // at once and speaks on a thread of its own. Failures are silent.
  void speak_text(const std::string& text, const std::string& audio_base64 = {}, bool blocking = false);

  Notifier notifier;

 private:
  Json run_action(const std::string& name, const Json& payload);
  void speak_now(const std::string& text, const std::string& audio_base64);

  ExecutorEnv env_;
  // Each name of the table to its group, the first group that has it.
  std::unordered_map<std::string, const PcActionGroup*> groups_;
};

// The name as the table and the skills know it: trimmed, lower case.
std::string clean_action_name(const std::string& action);

}  // namespace pelbo
