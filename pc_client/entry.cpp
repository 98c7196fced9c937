#include "entry.h"

#include "agent_engine.h"
#include "setup_dialog.h"
#include "skills/crash_reporter.h"

#include <atomic>
#include <cstdio>
#include <system_error>

#include "autostart.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/numfmt.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "platform/console.h"
#include "platform/heap.h"
#include "platform/message_box.h"
#include "platform/processes.h"
#include "tk/interp.h"

namespace pelbo {

namespace fs = std::filesystem;

namespace {

const std::set<std::string> KNOWN_SWITCHES = {
    "--cli", "--headless", "--enable-autostart", "--disable-autostart", "--autostart-status", "--quit", "--tray",
};

// Whether this launch started with a console; read once, before the log
// file takes the place of a missing stream.
bool launched_with_console() {
  static const bool console = platform::standard_streams().both();
  return console;
}

// A word quoted for a list in a message: in single quotes, or in double
// quotes when it holds a single quote and no double quote; the chosen quote
// and backslashes get a backslash before them and control characters are
// written as escapes.
std::string quoted_word(const std::string& w) {
  const char q = (w.find('\'') != std::string::npos && w.find('"') == std::string::npos) ? '"' : '\'';
  std::string out(1, q);
  for (unsigned char c : w) {
    if (c == '\\' || c == q) {
      out += '\\';
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out + q;
}

}  // namespace

Switches read_switches(const std::vector<std::string>& args) {
  Switches out;
  for (const std::string& a : args)
    if (KNOWN_SWITCHES.count(a)) out.insert(a);
  return out;
}

std::vector<std::string> console_banner(const config::Settings& s) {
  const std::string rule(65, '=');
  return {
      rule,
      "[+] PELBO PC CLIENT NODE (Zero-Overhead Physical Worker)",
      "   Device Name: " + s.device_name,
      "   Device ID:   " + s.device_id,
      "   Server URL:  " + s.server_url,
      "   Heartbeat:   every " + shortest_float_text(s.heartbeat_interval_sec) + "s",
      rule,
  };
}

EntryHooks default_entry_hooks() {
  EntryHooks h;
  h.install_crash_reporter = [] {
    updater_skill::install_crash_reporter();
    // A window callback's failure reaches the reporter too.
    tk::set_callback_exception_reporter(updater_skill::report_callback_exception);
  };
  h.run_console_engine = run_console_engine;
  h.run_setup = [](const std::string& device_id, const std::string& device_name, const std::string& default_hub) {
    return setup_dialog::run_setup(device_id, device_name, default_hub);
  };
  h.run_window = [](bool, SingleInstance&) { _tell("The desktop window isn't part of this build yet."); };
  return h;
}

void _tell(const std::string& text) {
  if (launched_with_console() || !platform::show_info_box("Pelbo PC", text)) console_print(text);
}

int _autostart_command(const Switches& sw) {
  if (sw.count("--enable-autostart")) {
    autostart::AutostartResult r;
    try {
      r = autostart::enable();
    } catch (const std::exception& e) {
      r.error = std::string("Couldn't write the startup entry: ") + e.what();
    }
    if (!r.success) {
      _tell(r.error);
      return 1;
    }
    std::string text = "Pelbo PC will start in the tray when you sign in.\n" + r.command.value_or("");
    if (r.replaced_legacy) text += "\nReplaced the old Pelbo assistant's startup entry.";
    _tell(text);
    return 0;
  }
  if (sw.count("--disable-autostart")) {
    autostart::disable();
    _tell("Pelbo PC won't start automatically any more.");
    return 0;
  }
  const autostart::AutostartStatus s = autostart::status();
  std::vector<std::string> lines = {std::string("Start with Windows: ") + (s.enabled ? "on" : "off")};
  if (s.command) lines.push_back("Command: " + *s.command);
  if (s.switched_off_in_startup_apps) lines.push_back("Switched off in Task Manager > Startup apps.");
  if (s.legacy_command) lines.push_back("Old assistant entry still present: " + *s.legacy_command);
  _tell(join(lines, "\n"));
  return 0;
}

bool _relaunch(const std::vector<std::string>& args) {
  DetachedOptions options;
  options.argv.push_back(path_utf8(executable_path()));
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  return process_runner().start_detached(options).started;
}

std::string log_header(const std::string& local_time, long long pid, const std::vector<std::string>& args) {
  std::vector<std::string> words;
  for (const std::string& a : args) words.push_back(quoted_word(a));
  return "==== Pelbo PC " + local_time + " pid " + std::to_string(pid) + " args [" + join(words, ", ") + "] ====";
}

void _log_to_file_without_console(const std::vector<std::string>& args) {
  const platform::StandardStreams present = platform::standard_streams();
  if (present.both()) return;
  try {
    const fs::path dir = program_paths().data_dir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path log = dir / LOG_FILE;
    if (fs::is_regular_file(log, ec) && fs::file_size(log, ec) > LOG_ROTATE_BYTES && !ec) {
      fs::remove(dir / OLD_LOG_FILE, ec);
      fs::rename(log, dir / OLD_LOG_FILE, ec);
    }
    platform::log_missing_streams_to(log, "\n" + log_header(local_time_text("%Y-%m-%d %H:%M:%S"), platform::processes().own_pid(), args) + "\n", present);
  } catch (...) {
    // The launch goes on without a log.
  }
}

void run_pc_client(const config::Settings& settings, const EntryHooks& hooks) {
  for (const std::string& line : console_banner(settings)) console_print(line);
  std::stop_source stop;
  std::atomic<bool> interrupted{false};
  {
    platform::InterruptWatch watch([&] {
      interrupted = true;
      stop.request_stop();
    });
    hooks.run_console_engine(settings, stop.get_token());
  }
  if (interrupted) {
    console_print("");
    console_print("Exiting Pelbo PC Client.");
  }
}

int pelbo_main(const std::vector<std::string>& args, const EntryHooks& hooks) {
  platform::limit_heap_arenas();
  const Switches sw = read_switches(args);
  launched_with_console();
  platform::use_utf8_console();
  try {
    if (hooks.install_crash_reporter) hooks.install_crash_reporter();
  } catch (...) {
  }
  // Settings next, before any other thread starts.
  config::Config& cfg = config::config();

  if (sw.count("--cli") || sw.count("--headless")) {
    run_pc_client(cfg.settings(), hooks);
    return 0;
  }
  if (sw.count("--enable-autostart") || sw.count("--disable-autostart") || sw.count("--autostart-status"))
    return _autostart_command(sw);

  _log_to_file_without_console(args);
  const bool tray = sw.count("--tray") > 0;
  SingleInstance instance;
  if (auto code = claim_single_instance(instance, sw.count("--quit") > 0, tray)) return *code;

  const config::Settings s = cfg.settings();
  if (!config::token_present(s.token) && !tray) {
    if (!hooks.run_setup(s.device_id, s.device_name, get_env("PELBO_HUB_URL").value_or(""))) return 0;
    // The fresh copy reads the key just saved and takes the lock.
    instance.release();
    _relaunch(args);
    return 0;
  }
  hooks.run_window(tray, instance);
  return 0;
}

}  // namespace pelbo
