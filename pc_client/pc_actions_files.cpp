// The second half of the PC action table: files and git; notes, speech and
// typing; the fast command.
#include <cctype>
#include <fstream>

#include "base/paths.h"
#include "base/text.h"
#include "base/utf8.h"
#include "executor.h"
#include "pc_actions_groups.h"
#include "pc_actions_payload.h"
#include "tools/remote_input.h"

namespace pelbo::pc_actions {
namespace {

namespace fs = std::filesystem;
using Tools = std::shared_ptr<const PcTools>;

constexpr size_t NOTE_POPUP_CHARS = 220;
constexpr int VK_CONTROL = 17;
constexpr int VK_V = 86;

git_projects::GitActionArgs git_args(const Json& p) {
  git_projects::GitActionArgs args;
  args.action = str_or(p, "action", "status");
  args.repo = str(p, "repo");
  args.branch = str(p, "branch");
  args.message = str(p, "message");
  args.url = str(p, "url");
  const Json& files = member(p, "files");
  if (!falsy(files)) {
    std::vector<std::string> list;
    if (files.is_array()) {
      for (const Json& f : files) list.push_back(text(f));
    } else {
      list.push_back(text(files));
    }
    args.files = std::move(list);
  }
  args.stash = flag(p, "stash");
  args.lines = int_or(p, "lines", 15);
  return args;
}

// The title's letters, digits, blanks, "-" and "_", cut to 40 characters and trimmed.
std::string note_file_title(const std::string& title) {
  std::u32string kept;
  for (char32_t c : utf8::decode(title)) {
    bool ascii_ok = c < 128 && (std::isalnum(static_cast<int>(c)) || c == ' ' || c == '-' || c == '_');
    // Letters and digits of other scripts are kept as well.
    if (ascii_ok || c >= 0xC0) kept += c;
    if (kept.size() == 40) break;
  }
  return trim(utf8::encode(kept));
}

Json show_note(LocalExecutor& ex, const PcTools& t, const Json& p) {
  std::string note = trim(str(p, "text"));
  std::string title = trim(str_or(p, "title", "Note from Pelbo"));
  if (note.empty()) return fail("The note is empty.");
  bool copied = ex.set_clipboard_text(note);
  bool long_note = utf8::length(note) > NOTE_POPUP_CHARS;
  ex._notify_user(title, first_chars(note, NOTE_POPUP_CHARS) + (long_note ? "\u2026" : ""));
  Json path;
  if (long_note || note.find('\n') != std::string::npos) {
    fs::path dir = t.home() / "Documents" / "Pelbo Notes";
    fs::create_directories(dir);
    std::string name = t.local_stamp();
    std::string clean = note_file_title(title);
    if (!clean.empty()) name += " " + clean;
    fs::path file = dir / utf8_path(name + ".txt");
    std::ofstream out(file, std::ios::binary);
    out << note;
    out.close();
    if (!out) throw std::runtime_error("Couldn't write the note to " + path_utf8(file) + ".");
    t.open_in_notepad(file);
    path = path_utf8(file);
  }
  std::string message = "Shown on your PC";
  if (copied) message += ", copied to its clipboard";
  if (!path.is_null()) message += " and opened it in Notepad";
  return Json{{"success", true}, {"path", path}, {"message", message + "."}};
}

// Presses the keys down in order and releases them in reverse. A key that
// won't go down stops the presses; every key that went down is released.
// Empty on success, else the first failure.
std::string press_together(const PcTools& t, const std::vector<int>& codes) {
  std::string error;
  size_t down = 0;
  while (down < codes.size() && (error = t.key(codes[down], true)).empty()) ++down;
  for (size_t i = down; i-- > 0;) {
    std::string up = t.key(codes[i], false);
    if (error.empty()) error = up;
  }
  return error;
}

Json type_text(LocalExecutor& ex, const PcTools& t, const Json& p) {
  std::string text_value = str(p, "text");
  std::string app = trim(str(p, "app"));
  if (text_value.empty()) return fail("No text to type.");
  if (!app.empty()) {
    if (!succeeded(t.focus_window(app))) {
      t.launch_app(app, "");
      t.wait(3.0);
      t.focus_window(app);
    }
    t.wait(0.6);
  }
  // Only text can be put back; the clipboard is left alone when it held none.
  std::string kept = ex.get_clipboard_text();
  if (!ex.set_clipboard_text(text_value)) return fail("The clipboard is busy; try again.");
  std::string error = press_together(t, {VK_CONTROL, VK_V});
  t.wait(0.3);
  if (!kept.empty()) ex.set_clipboard_text(kept);
  if (!error.empty()) return fail("Couldn't paste the text (" + error + ").");
  std::string message = "Drafted the text";
  if (!app.empty()) message += " into " + app;
  return Json{{"success", true}, {"message", message + ". Review it and press Enter or Send yourself."}};
}

// The virtual key of a key name: the named keys, single letters and digits.
std::optional<int> press_key_code(const std::string& name) {
  if (std::optional<int> code = key_code(name)) return code;
  if (name == "windows" || name == "cmd") return 91;
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
    return std::toupper(static_cast<unsigned char>(name[0]));
  }
  return std::nullopt;
}

Json press_keys(const PcTools& t, const Json& p) {
  std::vector<std::string> names;
  for (const std::string& part : split(str(p, "keys"), '+')) {
    std::string name = to_lower_ascii(trim(part));
    if (!name.empty()) names.push_back(name);
  }
  if (names.empty()) return fail("No keys given (e.g. 'ctrl+c').");
  std::vector<int> codes;
  for (const std::string& name : names) {
    std::optional<int> code = press_key_code(name);
    if (!code) return fail("Unknown key: " + name + ".");
    codes.push_back(*code);
  }
  std::string error = press_together(t, codes);
  if (!error.empty()) return fail("Couldn't press " + join(names, "+") + " (" + error + ").");
  return Json{{"success", true}, {"message", "Pressed " + join(names, "+") + "."}};
}

Json run_command(LocalExecutor& ex, const PcTools& t, const Json& p) {
  std::string query = str(p, "query");
  Json result = t.dispatch_command(query);
  const Json& reply_value = member(result, "reply");
  std::string reply = falsy(reply_value) ? "Command executed." : text(reply_value);
  ex._notify_user("Pelbo Action", reply, query);
  if (flag(p, "speak_on_pc")) ex.speak_text(reply);
  return Json{{"success", succeeded(result)}, {"query", query}, {"reply", reply},
              {"tool_used", member(result, "tool")}, {"tool_result", member(result, "result")}};
}

}  // namespace

void add_file_groups(PcActionTable& table, const Tools& tools) {
  auto add = [&](std::vector<std::string> names, ToolsHandler run) {
    add_group(table, tools, std::move(names), std::move(run));
  };

  // Files and git.
  add({"manage_file", "file_operation"}, [](LocalExecutor&, const PcTools& t, const Json& p) {
    return t.manage_file(str(p, "op"), str(p, "path"), str(p, "destination"), str(p, "content"), flag(p, "overwrite"),
                         int_or(p, "max_chars", 0));
  });
  add({"git", "git_action"}, [](LocalExecutor&, const PcTools& t, const Json& p) { return t.git_action(git_args(p)); });
  add({"git_repos"}, [](LocalExecutor&, const PcTools& t, const Json& p) { return t.git_repos(flag(p, "refresh")); });
  add({"list_dir", "list_folder"}, [](LocalExecutor&, const PcTools& t, const Json& p) { return t.list_dir(str(p, "path")); });
  add({"open_file", "play_file"}, [](LocalExecutor& ex, const PcTools& t, const Json& p) {
    file_search::OpenRequest request{str(p, "path"), str(p, "name"),         str(p, "folder"), str(p, "app"),
                                     opt_int(p, "monitor"), flag(p, "fullscreen"), str(p, "kind")};
    Json result = t.open_file(request);
    if (succeeded(result)) ex._notify_user("Opened", text(member(result, "message")));
    return result;
  });
  add({"find_files"}, [](LocalExecutor&, const PcTools& t, const Json& p) {
    return t.find_files(str(p, "name"), str(p, "folder"), str(p, "kind"));
  });
  add({"file_to_hub"}, [](LocalExecutor&, const PcTools& t, const Json& p) {
    file_operations::Resolved resolved = t.resolve_existing(str(p, "path"));
    if (!resolved.path) return fail(resolved.error);
    std::error_code ec;
    if (fs::is_directory(*resolved.path, ec)) {
      return fail(path_utf8(resolved.path->filename()) + " is a folder; zip it first to download it.");
    }
    return t.send_file(*resolved.path, "");
  });
  add({"set_wallpaper", "wallpaper"}, [](LocalExecutor&, const PcTools& t, const Json& p) {
    return t.set_wallpaper(str(p, "path"));
  });
  add({"app_volume"}, [](LocalExecutor&, const PcTools& t, const Json& p) {
    const Json& mute = member(p, "mute");
    return t.app_volume(str(p, "app"), opt_num(p, "level"),
                        mute.is_null() ? std::nullopt : std::optional<bool>(!falsy(mute)));
  });
  add({"send_file_to_phone", "send_file"}, [](LocalExecutor& ex, const PcTools& t, const Json& p) {
    file_relay::Found found = t.find_file(str(p, "path"), str(p, "which"));
    if (!found.file) return fail(found.error);
    Json result = t.send_file(*found.file, str_or(p, "target", "phone"));
    if (succeeded(result) && !flag(p, "quiet")) ex._notify_user("Sent to phone", text(member(result, "message")));
    return result;
  });
  add({"receive_file"}, [](LocalExecutor& ex, const PcTools& t, const Json& p) {
    Json result = t.receive_file(p);
    if (succeeded(result)) {
      ex._notify_user("File from " + str_or(p, "from", "your phone"), text(member(result, "message")));
    }
    return result;
  });

  // Notes, speech and typing.
  add({"show_note", "note"}, show_note);
  add({"speak", "say", "speak_text"}, [](LocalExecutor& ex, const PcTools&, const Json& p) {
    std::string said = trim(str(p, "text"));
    std::string audio = falsy(member(p, "audio_base64")) ? "" : str(p, "audio_base64");
    if (said.empty() && audio.empty()) return fail("Nothing to say.");
    ex.speak_text(said, audio);
    return Json{{"success", true}, {"message", "Speaking on PC speakers."}};
  });
  add({"open_folder", "open_path"}, [](LocalExecutor& ex, const PcTools&, const Json& p) {
    return ex._open_folder(str(p, "path"));
  });
  add({"type_text"}, type_text);
  add({"read_window_text", "read_window", "read_screen_text"}, [](LocalExecutor&, const PcTools& t, const Json& p) {
    std::string target = falsy(member(p, "app")) ? str(p, "target") : str(p, "app");
    return t.read_window_text(target, static_cast<int>(int_or(p, "max_chars", 4000)));
  });
  add({"remote_input"}, [](LocalExecutor&, const PcTools& t, const Json& p) { return t.remote_input(p); });
  add({"press_keys", "hotkey"}, [](LocalExecutor&, const PcTools& t, const Json& p) { return press_keys(t, p); });
  add({"command"}, run_command);
}

}  // namespace pelbo::pc_actions
