// The window's own actions: a local action in the worker pool, an action on
// another device through the hub, ringing the phone, the tool tiles and the
// spoken replies. Each does its blocking work away from the window's thread
// and reports back there; an outcome that arrives once quitting began is
// dropped.
#include "app_window/window_actions.h"

#include <cstdlib>

#include "app_window/app.h"
#include "app_window/dialogs.h"
#include "app_window/mp3_player.h"
#include "app_window/pages/presence.h"
#include "app_window/toolkit.h"
#include "base/exception_text.h"
#include "base/numfmt.h"
#include "base/text.h"
#include "platform/admin_tools.h"
#include "platform/shell_open.h"

namespace pelbo {
namespace {

// The first of the keys whose value reads as a sentence (not absent, empty
// or false).
std::string first_text(const Json& result, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const Json& v = member(result, key);
    if (v.is_null() || (v.is_boolean() && !v.get<bool>())) continue;
    std::string t = text(v);
    if (!t.empty()) return t;
  }
  return {};
}

std::string whole(double value) { return fixed(value, 0); }

}  // namespace

LocalOutcome local_outcome(const Json& result) {
  LocalOutcome out;
  out.result = result.is_object() ? result : Json{{"success", true}};
  out.ok = succeeded(out.result);
  out.text = first_text(out.result, {"message", "reply", "error"});
  if (out.text.empty()) out.text = out.ok ? "Done." : "Failed.";
  return out;
}

DeviceOutcome device_outcome(const Json& result, const std::string& success_text) {
  DeviceOutcome out;
  out.result = result.is_object() ? result
                                  : Json{{"success", false}, {"error", "The device sent an unexpected reply."}};
  out.ok = succeeded(out.result);
  if (out.ok) {
    out.text = first_text(out.result, {"message"});
    if (out.text.empty()) out.text = success_text;
    out.tap = member(out.result, "needs_tap") == Json(true);
  } else {
    out.text = first_text(out.result, {"reply", "error"});
    if (out.text.empty()) out.text = "The device didn't respond.";
  }
  return out;
}

std::string specs_summary(const Json& t) {
  std::vector<std::string> parts;
  if (auto battery = _num(member(t, "battery_pct"))) {
    parts.push_back("Battery " + whole(*battery) + "%" + (member(t, "is_charging") == Json(true) ? " (charging)" : ""));
  } else {
    parts.push_back("AC power (no battery)");
  }
  if (auto cpu = _num(member(t, "cpu_pct"))) parts.push_back("CPU " + whole(*cpu) + "%");
  if (auto ram = _num(member(t, "ram_pct"))) {
    std::string part = "RAM " + whole(*ram) + "%";
    if (auto total = _num(member(t, "ram_total_gb"))) part += " of " + shortest_float_text(*total) + " GB";
    parts.push_back(part);
  }
  if (auto disk = _num(member(t, "disk_free_gb"))) parts.push_back(whole(*disk) + " GB free");
  return join(parts, " \xC2\xB7 ");
}

std::string join_dns_output(const std::string& out, const std::string& err) {
  auto joined = [](const std::string& stream) {
    std::vector<std::string> lines;
    for (const std::string& line : split(stream, '\n'))
      if (std::string t = trim(line); !t.empty()) lines.push_back(t);
    return join(lines, " ");
  };
  std::string text = joined(out);
  if (text.empty()) text = joined(err);
  return text.empty() ? "DNS cache flushed." : text;
}

std::string system32_folder() {
  const char* root = std::getenv("SystemRoot");
  std::string base = root && *root ? root : "C:\\Windows";
  while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
  return base + "\\System32";
}

std::string mute_action(const Json& telemetry) {
  const Json& muted = member(telemetry, "is_muted");
  if (!muted.is_boolean()) return "toggle_mute";
  return muted.get<bool>() ? "unmute" : "mute";
}

// ---- the window's members ----------------------------------------------------

ConfirmDialog& PelboDesktopApp::confirm() {
  if (!confirm_) confirm_ = std::make_unique<ConfirmDialog>(*this);
  return *confirm_;
}

QuickDropDialog& PelboDesktopApp::quickdrop() {
  if (!quickdrop_) quickdrop_ = std::make_unique<QuickDropDialog>(*this);
  return *quickdrop_;
}

std::function<Json(const std::string&, const Json&)> PelboDesktopApp::_local_actions() {
  if (options_.execute_action) return options_.execute_action;
  // The engine's executor, whose pop-ups show as the window's toasts.
  std::shared_ptr<LocalExecutor> executor = node ? node->executor() : nullptr;
  return [executor](const std::string& action, const Json& payload) {
    if (!executor) return Json{{"success", false}, {"error", ENGINE_DOWN}};
    return executor->execute_action(action, payload);
  };
}

void PelboDesktopApp::run_action(const std::string& action, const Json& payload, const std::string& label,
                                 ResultCallback on_result) {
  local_log("[UI] " + label);
  auto done = [this, label, on_result](const Json& result) {
    if (closing.load()) return;
    const LocalOutcome out = local_outcome(result);
    local_log("[UI] " + label + ": " + (out.ok ? "ok" : "failed") + " \xE2\x80\x94 " + ellipsize(out.text, 120));
    if (!out.ok) toast(label, out.text, {}, "error");
    if (on_result) on_result(out.result);
  };
  run_bg<Json>([run = _local_actions(), action, payload] { return run(action, payload); },
               [done](Json result) { done(result); },
               [done](std::exception_ptr error) {
                 done(Json{{"success", false}, {"error", exception_text(error)}});
               });
}

void PelboDesktopApp::device_action(const std::string& device_id, const std::string& action, const Json& payload,
                                    const std::string& success_text, const std::string& label,
                                    ResultCallback on_result) {
  auto done = [this, success_text, label, on_result](const Json& result) {
    if (closing.load()) return;
    const DeviceOutcome out = device_outcome(result, success_text);
    if (!out.ok) local_log("[UI] " + label + ": failed \xE2\x80\x94 " + ellipsize(out.text, 120));
    toast(label, out.text, {}, out.tap ? "phone" : (out.ok ? "success" : "error"), out.tap ? 7.0 : 4.5);
    if (on_result) on_result(out.result);
  };
  std::optional<std::shared_future<Json>> future;
  if (node) {
    const UiPoster ui = poster();
    try {
      future = node->submit(node->send_action(device_id, action, payload), [ui, done](const Json& result) {
        ui.post([done, result] { done(result); });
      });
    } catch (const std::exception& e) {
      done(Json{{"success", false}, {"error", e.what()}});
      return;
    }
  }
  if (!future) {
    toast(label, ENGINE_DOWN, {}, "error");
    if (on_result) on_result(Json{{"success", false}, {"error", ENGINE_DOWN}});
    return;
  }
  local_log("[UI] " + label);
}

void PelboDesktopApp::ring_phone() {
  std::shared_ptr<const Json> mirror = node ? node->devices() : nullptr;
  const Json devices = mirror ? *mirror : Json::object();
  std::optional<std::string> followed;
  if (BasePage* phone_page = page("phone"); phone_page && phone_page->built) followed = phone_page->phone_id();
  const std::optional<Json> phone = pick_phone(devices, followed);
  if (!phone || !device_online(*phone)) {
    toast("No phone connected", "Open Pelbo on your Android phone so this PC can ring it.", {}, "error");
    return;
  }
  std::string name = first_text(*phone, {"name"});
  if (name.empty()) name = "your phone";
  device_action(text(member(*phone, "device_id")), "ring_device", Json(PHONE_RING()),
                "Ringing " + name + "\xE2\x80\xA6", "Ring " + name);
}

void PelboDesktopApp::tool_admin_powershell() {
  local_log("[UI] Launching elevated PowerShell (UAC prompt)\xE2\x80\xA6");
  run_bg<platform::ShellOpenResult>([] { return platform::start_admin_powershell(); },
                                    [this](platform::ShellOpenResult r) {
                                      if (r.ok)
                                        local_log("[UI] Admin PowerShell launched.");
                                      else
                                        local_log("[-] Admin PowerShell cancelled or failed: " + r.error);
                                    });
}

void PelboDesktopApp::tool_task_manager() {
  local_log("[UI] Opening Task Manager\xE2\x80\xA6");
  run_bg<platform::ShellOpenResult>([] { return platform::start_task_manager(); },
                                    [this](platform::ShellOpenResult r) {
                                      if (!r.ok) toast("Task Manager", r.error, {}, "error");
                                    });
}

void PelboDesktopApp::tool_flush_dns() {
  local_log("[UI] Flushing the DNS resolver cache\xE2\x80\xA6");
  run_bg<platform::DnsFlushResult>([] { return platform::flush_dns_cache(DNS_FLUSH_TIMEOUT_SEC); },
                                   [this](platform::DnsFlushResult r) {
                                     if (!r.ok) {
                                       toast("Flush DNS", r.error, {}, "error");
                                       return;
                                     }
                                     const std::string text = join_dns_output(r.out, r.err);
                                     local_log("[UI] " + text);
                                     toast("Flush DNS", ellipsize(text, 140), {}, "success");
                                   });
}

void PelboDesktopApp::tool_system32() {
  const std::string folder = system32_folder();
  local_log("[UI] Opening " + folder);
  run_bg<platform::ShellOpenResult>([folder] { return platform::open_windows_folder(folder); },
                                    [this](platform::ShellOpenResult r) {
                                      if (!r.ok) toast("System32", r.error, {}, "error");
                                    });
}

void PelboDesktopApp::tool_screenshot() {
  run_action("take_screenshot", Json::object(), "Screenshot", [this](const Json& result) {
    const Json& path = member(result, "file_path");
    if (!succeeded(result) || !path.is_string() || path.get<std::string>().empty()) return;
    run_bg<platform::ShellOpenResult>([file = path.get<std::string>()] { return platform::shell_open(file); },
                                      {}, [](std::exception_ptr) {});
  });
}

void PelboDesktopApp::tool_lock() { run_action("power_action", Json{{"action", "lock"}}, "Lock PC"); }

void PelboDesktopApp::tool_toggle_mute() {
  run_action("volume_control", Json{{"action", mute_action(telemetry)}}, "Mute / Unmute");
}

void PelboDesktopApp::tool_specs_summary() {
  const std::string summary = specs_summary(telemetry);
  const std::string model = first_text(specs, {"cpu_model"});
  local_log("[UI] " + summary + (model.empty() ? "" : " \xC2\xB7 " + model));
  toast("Battery & specs", model.empty() ? summary : summary + "\n" + model, {}, "info", 6.0);
}

void PelboDesktopApp::play_audio(const std::string& audio_b64) {
  run_bg<std::string>([player = audio, audio_b64] { return player->play(audio_b64); },
                      [this](std::string error) {
                        if (!error.empty()) local_log("[-] Audio playback failed: " + error);
                      },
                      [this](std::exception_ptr error) {
                        local_log("[-] Audio playback failed: " + exception_text(error));
                      });
}

void PelboDesktopApp::_stop_audio() {
  try {
    audio->stop();
  } catch (...) {
  }
}

}  // namespace pelbo
