#include "pc_actions.h"

#include <algorithm>
#include <stdexcept>
#include <typeinfo>

#include <boost/core/demangle.hpp>

#include "base/log.h"
#include "base/text.h"
#include "base/thread.h"
#include "base/utf8.h"
#include "executor.h"
#include "pc_actions_groups.h"
#include "pc_actions_payload.h"

namespace pelbo {
namespace pc_actions {
namespace {

using Tools = std::shared_ptr<const PcTools>;

std::string lowered(const Json& payload, std::string_view key) { return to_lower_ascii(trim(str(payload, key))); }

// The result's `message`, or `fallback` when it has none.
std::string message_or(const Json& result, const std::string& fallback) {
  const Json& m = member(result, "message");
  return falsy(m) ? fallback : text(m);
}

Json power_action(const PcTools& t, const std::string& action, const Json& payload) {
  Json delay = member(payload, "delay_sec");
  if (delay.is_null()) delay = 30;
  if (action == "lock") return t.lock_workstation();
  if (action == "unlock") {
    const Json& pin = member(payload, "pin");
    return t.unlock_or_wake(pin.is_null() ? std::nullopt : std::optional<std::string>(text(pin)));
  }
  if (action == "shutdown") return t.shutdown_system(delay);
  if (action == "restart") return t.restart_system(delay);
  if (action == "sleep") return t.sleep_system();
  if (action == "cancel" || action == "abort" || action == "cancel_shutdown") return t.cancel_shutdown();
  return fail("Unknown power action: " + action);
}

Json window_action(const PcTools& t, const std::string& action, const Json& payload) {
  const Json& target = member(payload, "target");
  if (action == "minimize_all" || action == "show_desktop") return t.minimize_all_windows();
  if (action == "minimize") {
    return t.minimize_window(target.is_null() ? std::nullopt : std::optional<std::string>(text(target)));
  }
  if (action == "maximize") return t.maximize_current_window();
  if (action == "focus" && !falsy(target)) return t.focus_window(text(target));
  if (action == "close") return t.close_current_window();
  if (action == "move_to_monitor" || action == "move") return t.move_window(text(target), int_or(payload, "monitor", 2));
  return fail("Unknown window action: " + action);
}

Json status_record(const PcTools& t, std::string key, Json value) {
  Json answer{{"success", true}};
  answer[key] = std::move(value);
  answer["telemetry"] = t.telemetry();
  answer["timestamp"] = t.now();
  return answer;
}

// The address that opens a composer for the message.
std::string composer_address(const std::string& recipient, const std::string& message, const std::string& channel) {
  if (channel == "email" || recipient.find('@') != std::string::npos) {
    return "mailto:" + percent_encode(recipient, "@") + "?subject=Message%20from%20Pelbo&body=" +
           percent_encode(message, "/");
  }
  std::string digits;
  for (char c : recipient) {
    if (c >= '0' && c <= '9') digits += c;
  }
  std::string address = "https://web.whatsapp.com/send?";
  if (!digits.empty()) address += "phone=" + digits + "&";
  return address + "text=" + percent_encode(message, "/");
}

Json open_in_browser(const PcTools& t, const std::string& address) {
  platform::ShellOpenResult opened = t.open_address(address);
  if (!opened.ok) return fail(opened.error.empty() ? "Couldn't open " + address + "." : opened.error);
  return Json{{"success", true}};
}

// The media key of an action, none for others.
std::optional<int> media_key(const std::string& action) {
  if (action == "play_pause" || action == "play" || action == "pause") return 179;
  if (action == "next") return 176;
  if (action == "prev" || action == "previous") return 177;
  if (action == "stop") return 178;
  if (action == "mute") return 173;
  if (action == "volume_up") return 175;
  if (action == "volume_down") return 174;
  return std::nullopt;
}

bool is_session_command(const std::string& action) {
  for (const char* c : {"play", "pause", "play_pause", "next", "prev", "previous", "stop", "seek"}) {
    if (action == c) return true;
  }
  return false;
}

constexpr const char* NO_BRIGHTNESS = "This display doesn't support software brightness control.";

Json set_brightness(LocalExecutor& ex, const PcTools& t, const Json& payload) {
  const Json& level_value = member(payload, "level");
  const Json& change = member(payload, "change");
  long long level = 50;
  if (level_value.is_null() && !change.is_null()) {
    std::optional<int> current = t.read_brightness();
    if (!current) return fail(NO_BRIGHTNESS);
    level = *current + whole(change);
  } else if (!level_value.is_null()) {
    level = whole(level_value);
  }
  int clamped = static_cast<int>(std::clamp(level, 0LL, 100LL));
  if (!t.set_brightness(clamped) && !t.set_brightness_by_script(clamped)) return fail(NO_BRIGHTNESS);
  t.note_brightness(clamped);
  std::string shown = std::to_string(clamped);
  if (!flag(payload, "quiet")) ex._notify_user("Brightness", "Set to " + shown + "%");
  return Json{{"success", true}, {"level", clamped}, {"message", "Brightness set to " + shown + "%."}};
}

Json media_control(LocalExecutor& ex, const PcTools& t, const Json& payload) {
  std::string action = lowered(payload, "action");
  if (is_session_command(action)) {
    if (t.media_command(action, opt_num(payload, "position_sec"))) {
      return Json{{"success", true}, {"action", action}, {"via", "session"}};
    }
    if (action == "seek") return fail("Nothing is playing that can be moved.");
  }
  if (std::optional<int> vk = media_key(action)) {
    std::string error = t.key(*vk, true);
    if (error.empty()) error = t.key(*vk, false);
    ex._notify_user("Media Control", "Executed: " + action);
    if (!error.empty()) return fail("Couldn't press the media key (" + error + ").");
    return Json{{"success", true}, {"action", action}};
  }
  if (action == "volume_set" && !member(payload, "level").is_null()) {
    return t.volume_control("set", opt_num(payload, "level"));
  }
  return fail("Unknown media action: " + action);
}

// Five rounds of two rising beeps, on a thread of its own.
void start_beacon(const Tools& tools) {
  spawn_thread("pelbo-beacon", [tools] {
    try {
      for (int round = 0; round < 5; ++round) {
        tools->beep(1400, 200);
        tools->beep(1800, 300);
        tools->wait(0.1);
      }
    } catch (...) {
      // A silent beacon still answered; nothing to report.
    }
  }).detach();
}

Json take_screenshot(LocalExecutor& ex, const PcTools& t, const Json& payload) {
  Json result = t.take_screenshot();
  if (succeeded(result) && flag(payload, "inline")) {
    try {
      ScreenCapture shot = t.capture_screen("all", 1920, 82);
      if (!shot.jpeg_base64.empty()) {
        result["image_base64"] = shot.jpeg_base64;
        result["format"] = "jpeg";
        result["width"] = shot.width;
        result["height"] = shot.height;
        result["label"] = shot.label;
      }
    } catch (const std::exception& e) {
      log_line("[Screenshot] couldn't attach the picture: " + boost::core::demangle(typeid(e).name()));
    } catch (...) {
      log_line("[Screenshot] couldn't attach the picture: unknown");
    }
  }
  ex._notify_user("Screenshot Saved", message_or(result, "Desktop screenshot captured"));
  return result;
}

Json screen_snapshot(const PcTools& t, const Json& payload) {
  int quality = static_cast<int>(std::clamp(int_or(payload, "quality", 60), 20LL, 90LL));
  int max_width = static_cast<int>(std::clamp(int_or(payload, "max_width", 800), 320LL, 1920LL));
  std::string monitor = str_or(payload, "monitor", "active");
  ScreenCapture shot;
  try {
    shot = t.capture_screen(monitor, max_width, quality);
  } catch (const std::exception&) {
    shot.jpeg_base64.clear();
  }
  if (shot.jpeg_base64.empty()) return fail("Failed to capture desktop image.");
  return Json{{"success", true}, {"image_base64", shot.jpeg_base64}, {"format", "jpeg"}, {"width", shot.width},
              {"height", shot.height}, {"left", shot.left}, {"top", shot.top}, {"label", shot.label},
              {"captured_at", t.now()}};
}

}  // namespace

void add_system_groups(PcActionTable& table, const Tools& tools) {
  auto add = [&](std::vector<std::string> names, ToolsHandler run) {
    add_group(table, tools, std::move(names), std::move(run));
  };

  // Apps and commands.
  add({"launch_application", "launch_app", "open_app"}, [](LocalExecutor& ex, const PcTools& t, const Json& p) {
    std::string target = str(p, "target");
    Json result = t.launch_app(target, str(p, "args"));
    ex._notify_user("App Launched", message_or(result, "Launched " + target));
    return result;
  });
  add({"close_application", "close_app", "kill_app"}, [](LocalExecutor& ex, const PcTools& t, const Json& p) {
    std::string target = str(p, "target");
    Json result = t.close_app(target);
    ex._notify_user("App Closed", message_or(result, "Closed " + target));
    return result;
  });
  add({"execute_powershell", "powershell", "run_powershell"}, [](LocalExecutor& ex, const PcTools& t, const Json& p) {
    std::string command = str(p, "command");
    Json result = t.execute_powershell(command);
    ex._notify_user("PowerShell Executed", first_chars(command, 50));
    return result;
  });
  add({"open_url", "browse_url"}, [](LocalExecutor& ex, const PcTools& t, const Json& p) {
    std::string url = str(p, "url");
    Json result = t.open_url(url);
    ex._notify_user("Opening Webpage", url);
    return result;
  });

  // Power, volume and windows.
  add({"power_action", "power"}, [](LocalExecutor& ex, const PcTools& t, const Json& p) {
    std::string action = lowered(p, "action");
    Json result = power_action(t, action, p);
    ex._notify_user("Power Action", "Executed: " + action);
    return result;
  });
  add({"volume_control", "volume"}, [](LocalExecutor& ex, const PcTools& t, const Json& p) {
    std::string action = lowered(p, "action");
    Json result = t.volume_control(action, opt_num(p, "level"));
    if (!flag(p, "quiet")) ex._notify_user("Volume", message_or(result, "Volume " + action));
    return result;
  });
  add({"window_action", "window"}, [](LocalExecutor& ex, const PcTools& t, const Json& p) {
    std::string action = lowered(p, "action");
    Json result = window_action(t, action, p);
    ex._notify_user("Window Manager", "Action: " + action);
    return result;
  });
  add({"list_windows"}, [](LocalExecutor&, const PcTools& t, const Json&) { return t.list_open_windows(); });

  // Screen and status.
  add({"take_screenshot", "screenshot"}, take_screenshot);
  add({"get_pc_status", "status", "system_status"}, [](LocalExecutor&, const PcTools& t, const Json&) {
    const Json status = t.system_status();
    Json system = member(status, "status");
    if (system.is_null()) system = Json::object();
    Json answer{{"success", true}, {"system", std::move(system)}, {"network", t.network_status()}};
    answer["telemetry"] = t.telemetry();
    answer["timestamp"] = t.now();
    return answer;
  });
  add({"system_info", "specs"},
      [](LocalExecutor&, const PcTools& t, const Json&) { return status_record(t, "specs", t.static_specs()); });
  add({"schedule_meeting", "meeting", "create_calendar_event"}, [](LocalExecutor& ex, const PcTools& t, const Json& p) {
    std::string title = str(p, "title", "New Meeting");
    std::string platform = str(p, "platform", "google_calendar");
    std::string url;
    if (platform == "teams") {
      url = "https://teams.microsoft.com/";
    } else if (platform == "zoom") {
      url = "https://zoom.us/start/videomeeting";
    } else {
      url = "https://calendar.google.com/calendar/render?action=TEMPLATE&text=" + percent_encode(title, "/");
    }
    Json opened = open_in_browser(t, url);
    ex._notify_user("Meeting Setup", "Opened calendar for '" + title + "'");
    if (!succeeded(opened)) return opened;
    return Json{{"success", true}, {"action", "schedule_meeting"}, {"title", title}, {"url", url},
                {"message", "Opened calendar setup for '" + title + "'."}};
  });
  add({"send_message", "message"}, [](LocalExecutor& ex, const PcTools& t, const Json& p) {
    std::string recipient = str(p, "recipient");
    std::string message = str(p, "message");
    std::string channel = to_lower_ascii(str(p, "channel", "whatsapp"));
    Json opened = open_in_browser(t, composer_address(recipient, message, channel));
    ex._notify_user("Message Sent", "Opened " + channel + " to " + recipient);
    if (!succeeded(opened)) return opened;
    return Json{{"success", true}, {"action", "send_message"}, {"channel", channel}, {"recipient", recipient},
                {"message", "Opened " + channel + " composer for " + recipient + "."}};
  });
  add({"telemetry"}, [](LocalExecutor&, const PcTools& t, const Json&) {
    return Json{{"success", true}, {"telemetry", t.telemetry()}, {"timestamp", t.now()}};
  });
  add({"list_processes", "processes", "top_processes"}, [](LocalExecutor&, const PcTools& t, const Json& p) {
    std::string sort_by = to_lower_ascii(str(p, "sort_by", "cpu")).starts_with("mem") ? "memory" : "cpu";
    int limit = static_cast<int>(std::clamp(int_or(p, "limit", 10), 1LL, 50LL));
    return Json{{"success", true}, {"sort_by", sort_by}, {"processes", t.top_processes(limit, sort_by)},
                {"timestamp", t.now()}};
  });
  add({"kill_process", "end_process"},
      [](LocalExecutor& ex, const PcTools&, const Json& p) { return ex._kill_process(p); });

  // Find my PC, clipboard and quick drops.
  table.push_back({{"ring_device", "ring_pc", "find_my_pc"}, [tools](LocalExecutor& ex, const Json& p) {
                     start_beacon(tools);
                     ex._notify_user("\U0001F514 FIND MY LAPTOP", str_or(p, "message", "Mobile phone triggered beacon alarm!"));
                     return Json{{"success", true}, {"message", "Audible beacon chiming on PC."}};
                   }});
  add({"stop_ring"}, [](LocalExecutor&, const PcTools&, const Json&) {
    return Json{{"success", true}, {"message", "Beacon stops on its own."}};
  });
  add({"set_clipboard", "clipboard_sync"}, [](LocalExecutor& ex, const PcTools&, const Json& p) {
    std::string clip = str(p, "text");
    bool ok = ex.set_clipboard_text(clip);
    ex._notify_user("Clipboard Synced", "Received: " + first_chars(clip, 60));
    return Json{{"success", ok},
                {"message", ok ? "Copied to PC clipboard." : "Clipboard is busy."},
                {"text_length", utf8::length(clip)}};
  });
  add({"get_clipboard"}, [](LocalExecutor& ex, const PcTools&, const Json&) {
    return Json{{"success", true}, {"text", ex.get_clipboard_text()}};
  });
  add({"quickdrop"}, [](LocalExecutor& ex, const PcTools& t, const Json& p) {
    std::string title = str_or(p, "title", "QuickDrop");
    if (!falsy(member(p, "url"))) {
      std::string url = str(p, "url");
      Json opened = open_in_browser(t, url);
      ex._notify_user("\U0001F517 " + title, "Opened link: " + url);
      if (!succeeded(opened)) return opened;
      return Json{{"success", true}, {"message", "Link opened on PC."}};
    }
    if (!falsy(member(p, "text"))) {
      std::string note = str(p, "text");
      ex.set_clipboard_text(note);
      ex._notify_user("\U0001F4DD " + title, first_chars(note, 120) + "\n(copied to clipboard)");
      return Json{{"success", true}, {"message", "Note shown on PC and copied to its clipboard."}};
    }
    return fail("Nothing to drop.");
  });
  add({"get_screen_snapshot", "screen_snapshot"},
      [](LocalExecutor&, const PcTools& t, const Json& p) { return screen_snapshot(t, p); });

  // Media and display.
  add({"get_media", "now_playing"}, [](LocalExecutor&, const PcTools& t, const Json&) {
    std::optional<Json> media = t.media_snapshot();
    bool playing = media && text(member(*media, "state")) == "playing";
    return Json{{"success", true}, {"media", media ? *media : Json()}, {"playing", playing}};
  });
  add({"media_art"}, [](LocalExecutor&, const PcTools& t, const Json&) {
    std::optional<std::string> art = t.album_art();
    if (!art || art->empty()) return fail("No cover picture.");
    return Json{{"success", true}, {"image_base64", *art}, {"format", "jpeg"}};
  });
  add({"media_control", "media"}, media_control);
  add({"set_brightness", "brightness"}, set_brightness);
  add({"notify", "show_notification", "show_message"}, [](LocalExecutor& ex, const PcTools&, const Json& p) {
    std::string message = trim(falsy(member(p, "message")) ? str(p, "text") : str(p, "message"));
    if (message.empty()) return fail("No message to show.");
    ex._notify_user(str_or(p, "title", "Message"), message);
    return Json{{"success", true}, {"message", "Notification shown on PC."}};
  });
}

}  // namespace pc_actions

PcActionTable make_pc_action_table(PcTools tools) {
  auto shared = std::make_shared<const PcTools>(std::move(tools));
  PcActionTable table;
  pc_actions::add_system_groups(table, shared);
  pc_actions::add_file_groups(table, shared);
  return table;
}

const PcActionTable& pc_action_table() {
  static const PcActionTable table = make_pc_action_table(real_pc_tools());
  return table;
}

}  // namespace pelbo
