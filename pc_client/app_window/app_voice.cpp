// The window's side of the wake word: starting, stopping, muting, training
// and triggering it from the tray, keeping the choices in the prefs, and
// turning its states and replies into toasts and the voice pill.
#include <filesystem>

#include "app_window/app.h"
#include "base/json.h"
#include "base/paths.h"
#include "platform/shell_open.h"
#include "prefs.h"
#include "tray.h"

namespace pelbo {

namespace fs = std::filesystem;

namespace {

constexpr const char* HEY = "Hey Pelbo";

bool pref_on(const std::string& key) {
  std::optional<Json> v = prefs::get(key);
  return v && v->is_boolean() && v->get<bool>();
}

}  // namespace

void PelboDesktopApp::start_hey_pelbo() {
  if (voice_running() || closing) return;
  voice.reset();  // one whose thread ended (a failure): a fresh one tries again
  // The callbacks come from the listener's thread and may outlive the
  // window: they hold only the queue's poster.
  UiPoster to_ui = poster();
  auto on_state = [to_ui, this](const std::string& state, const std::string& detail) {
    to_ui.post([this, state, detail] { _voice_state(state, detail); });
  };
  auto on_reply = [to_ui, this](const Json& reply) { to_ui.post([this, reply] { _voice_reply(reply); }); };
  if (options_.make_voice) {
    voice = options_.make_voice(on_state, on_reply);
  } else {
    hey_pelbo::HeyPelboOptions o;
    std::shared_ptr<LocalExecutor> speaker = silent_executor;
    if (speaker) o.speak = [speaker](const std::string& text, const std::string& audio) { speaker->speak_text(text, audio, true); };
    voice = std::make_unique<hey_pelbo::HeyPelbo>(on_state, on_reply, std::move(o));
  }
  const bool muted = pref_on("mic_muted");
  voice->set_muted(muted, false);
  std::optional<Json> profile = prefs::get("wake_profile");
  voice->set_profile(profile && profile->is_object() ? profile : std::nullopt);
  voice->set_on_trained([to_ui, this](const Json& outcome) { to_ui.post([this, outcome] { _voice_trained(outcome); }); });
  voice->start();
  _voice_flags();
}

void PelboDesktopApp::_voice_autostart() {
  if (pref_on("hey_pelbo")) start_hey_pelbo();
}

bool PelboDesktopApp::voice_running() const { return voice && voice->running(); }

void PelboDesktopApp::_voice_flags() {
  const bool on = voice_running();
  const bool muted = on && voice->muted();
  const bool was_on = voice_on.exchange(on), was_muted = voice_muted.exchange(muted);
  if ((was_on != on || was_muted != muted) && refresh_tray) refresh_tray();
}

void PelboDesktopApp::toggle_hey_pelbo() {
  if (voice_running()) {
    voice->stop();
    voice.reset();
    prefs::set("hey_pelbo", false);
    _voice_state("off", "");
    toast(HEY, "Off. The microphone is closed.", {}, "info");
  } else {
    prefs::set("hey_pelbo", true);
    start_hey_pelbo();
    toast(HEY, "On. Say \"Hey Pelbo\" any time.", {}, "success");
  }
  _voice_flags();
}

void PelboDesktopApp::toggle_mic_mute() {
  if (!voice_running()) {
    toast(HEY, "Hey Pelbo is off; turn it on from the tray menu first.", {}, "info");
    return;
  }
  const bool muted = !voice->muted();
  voice->set_muted(muted);
  prefs::set("mic_muted", muted);
  toast("Microphone", muted ? "Muted. Pelbo won't listen until you unmute." : "Listening for \"Hey Pelbo\".", {}, "info");
  _voice_flags();
}

void PelboDesktopApp::train_hey_pelbo() {
  if (!voice_running()) {
    prefs::set("hey_pelbo", true);
    start_hey_pelbo();
    timer_->arm(3000, [this] {
      if (voice_running()) voice->train();
    });
  } else {
    voice->train();
  }
  toast("Train Hey Pelbo", "After each beep, say “Hey Pelbo” normally, as you usually would. 5 times.", {}, "info");
}

void PelboDesktopApp::talk_now() {
  if (!voice_running()) {
    start_hey_pelbo();
    timer_->arm(1500, [this] {
      if (voice_running()) voice->trigger();
    });
  } else {
    voice->trigger();
  }
}

void PelboDesktopApp::_voice_state(const std::string& state, const std::string& detail) {
  if (closing) return;
  if (state == "error") {
    toast(HEY, detail.empty() ? "The microphone isn't available." : detail, {}, "error");
    // A start that failed ended the listener: the wake word is off, in the
    // tray and in the prefs, so no later start repeats the failure unasked.
    if (!voice_running()) prefs::set("hey_pelbo", false);
  }
  if (state == "loading") toast(HEY, detail, {}, "info");
  _voice_flags();
  if (!voice_pill) voice_pill = std::make_unique<VoicePill>(*this);
  voice_pill->show(state, detail);
}

void PelboDesktopApp::_voice_reply(const Json& reply) {
  if (closing) return;
  std::string said = text(member(reply, "reply"));
  if (said.empty()) said = text(member(reply, "error"));
  std::string heard = text(member(reply, "query"));
  if (heard.empty()) heard = text(member(reply, "transcript"));
  if (voice_pill && !heard.empty()) voice_pill->heard(heard);
  if (text(member(reply, "audio_base64")).empty() && !said.empty())
    toast("Pelbo", said, {}, succeeded(reply) ? "info" : "error");
  const Json& ui = member(reply, "ui");
  if (text(member(ui, "panel")) != "files") return;
  // Only a folder is opened (a file's own folder), so a reply never starts
  // a program.
  std::string path = text(member(ui, "path"));
  std::function<void(const std::string&)> open = options_.open_folder;
  run_bg([path, open] {
    std::error_code ec;
    fs::path target = path.empty() ? home_dir() : utf8_path(path);
    if (fs::is_regular_file(target, ec)) target = target.parent_path();
    if (!fs::is_directory(target, ec)) return;
    if (open) open(path_utf8(target));
    else platform::shell_open(path_utf8(target));
  });
}

void PelboDesktopApp::_voice_trained(const Json& outcome) {
  if (member(outcome, "success") == true) {
    prefs::set("wake_profile", member(outcome, "profile"));
    toast(HEY, text(member(outcome, "message")), {}, "success");
  } else {
    const std::string error = text(member(outcome, "error"));
    toast(HEY, error.empty() ? "Training didn't work." : error, {}, "error");
  }
}

void PelboDesktopApp::add_voice_tray_actions(TrayActions& tray) {
  tray.actions["toggle_voice"] = [this] { toggle_hey_pelbo(); };
  tray.actions["toggle_mic"] = [this] { toggle_mic_mute(); };
  tray.actions["talk"] = [this] { talk_now(); };
  tray.actions["train_voice"] = [this] { train_hey_pelbo(); };
  tray.predicates["voice_enabled"] = [this] { return voice_on.load(); };
  tray.predicates["mic_muted"] = [this] { return voice_muted.load(); };
}

void PelboDesktopApp::_stop_voice() {
  if (voice) voice->stop();
  voice.reset();
  voice_on = false;
  voice_pill.reset();
}

}  // namespace pelbo
