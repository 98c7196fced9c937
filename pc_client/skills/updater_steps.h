// The swap script's steps as data. The script's text is written from these
// tables (updater_script.cpp), and the tests' stand-in for Windows
// PowerShell carries out the same tables, so the order of the steps, the
// folders each copy, move and removal works on, the way back after a
// failure and what goes into the result file are the same in both.
//
// A step names the folders it works on; the names are worked out from the
// plan file as NAMES says. Steps are grouped in sections: a section's steps
// run in order, a step runs only when its `when` holds, and a section whose
// step fails hands over to its failure section (or, for the small clean-up
// sections, logs the failure and carries on).
#pragma once

#include <span>
#include <string_view>

namespace pelbo::updater_skill::swap {

// The folders, files and values the steps name.
enum class Name { none, install, payload, staging, old, failed, exe, version, log, result, mark };

enum class From {
  plan,         // the plan's text under `key`
  plan_folder,  // the same, without trailing path separators
  sibling,      // `base` with `key` added to its name
  child,        // `base` joined with the plan's text under `key`
};

struct NameRule {
  Name name;
  std::string_view var;  // the script's variable, and the name in a text's braces
  From from;
  std::string_view key;
  Name base = Name::none;
};

inline constexpr NameRule NAMES[] = {
    {Name::install, "F", From::plan_folder, "install_dir"},
    {Name::payload, "payload", From::plan, "payload_dir"},
    {Name::staging, "staging", From::plan, "staging_dir"},
    {Name::old, "old", From::sibling, ".old", Name::install},
    {Name::failed, "failed", From::sibling, ".failed", Name::install},
    {Name::exe, "exe", From::child, "exe_name", Name::install},
    {Name::version, "version", From::plan, "version"},
    {Name::log, "logFile", From::plan, "log_file"},
    {Name::result, "resultFile", From::plan, "result_file"},
    {Name::mark, "markFile", From::plan, "mark_file"},
};

// A text's "{reason}" is the message of the failure being handled.
inline constexpr std::string_view REASON = "reason";

enum class Op {
  log,             // a line of `text` in the log
  finish,          // the result `ok` with the message `text`, and its log line
  quit,            // the script ends with exit code `number`
  wait_for_agent,  // wait for the agent to close; close it by force after the plan's wait
  stop_agent,      // close the agent's processes by force
  pause,           // `number` seconds
  keep_files,      // copy the items of `a` that match the plan's patterns into `b`
  remove,          // delete folder `a` when it carries the updater's mark; failures ignored
  move,            // rename folder `a` to `b`, retrying as the plan says
  start_app,       // start program `a` in folder `b` with the plan's arguments
  watch_app,       // the same, then watch it for the plan's health time
  begun,           // from here on the swap counts as begun
  not_begun,       // ... and no longer
  run,             // run `section`
};

enum class Section { none, start, not_own, swap, swap_in, swap_in_undo, roll_back, recover, put_back, restart };

// All that is set must hold.
struct When {
  bool begun = false;                    // the swap has begun
  bool unhealthy = false;                // the new version's watch failed
  Name exists = Name::none;              // this folder or file exists
  Name not_pelbos = Name::none;          // this folder's name lacks "pelbo" (any case)
};

struct Step {
  Op op;
  Name a = Name::none;
  Name b = Name::none;
  std::string_view text = {};
  bool ok = false;
  int number = 0;
  Section section = Section::none;
  When when = {};
};

struct SectionRule {
  Section id;
  std::string_view function;  // the script's function for it
  std::span<const Step> steps;
  Section on_failure = Section::none;  // run when a step fails
  bool rethrow = false;                // ... and then fail on
  std::string_view failure_log = {};   // else log this and carry on
};

// ---- The steps --------------------------------------------------------------

inline constexpr Step START[] = {
    {.op = Op::log, .text = "Updating {F} to {version}"},
    {.op = Op::run, .section = Section::not_own, .when = {.not_pelbos = Name::install}},
    {.op = Op::run, .section = Section::swap},
};

// The whole folder is replaced: it must be Pelbo PC's own.
inline constexpr Step NOT_OWN[] = {
    {.op = Op::log, .text = "The install folder is not named for Pelbo PC; leaving everything as it is"},
    {.op = Op::finish, .text = "Pelbo PC is not in a folder of its own, so it was not updated.", .ok = false},
    {.op = Op::quit, .number = 1},
};

inline constexpr Step SWAP[] = {
    {.op = Op::wait_for_agent},
    {.op = Op::keep_files, .a = Name::install, .b = Name::payload},
    {.op = Op::remove, .a = Name::old},
    {.op = Op::remove, .a = Name::failed},
    {.op = Op::move, .a = Name::install, .b = Name::old},
    {.op = Op::begun},
    {.op = Op::run, .section = Section::swap_in},
    {.op = Op::log, .text = "New version is in place; starting it"},
    {.op = Op::watch_app, .a = Name::exe, .b = Name::install},
    {.op = Op::run, .section = Section::roll_back, .when = {.unhealthy = true}},
    {.op = Op::finish, .text = "Updated to {version}", .ok = true},
    {.op = Op::remove, .a = Name::old},
    {.op = Op::remove, .a = Name::staging},
    {.op = Op::quit, .number = 0},
};

inline constexpr Step SWAP_IN[] = {
    {.op = Op::move, .a = Name::payload, .b = Name::install},
};

inline constexpr Step SWAP_IN_UNDO[] = {
    {.op = Op::move, .a = Name::old, .b = Name::install},
    {.op = Op::not_begun},
};

inline constexpr Step ROLL_BACK[] = {
    {.op = Op::log, .text = "The new version stopped right after starting; putting the old one back"},
    {.op = Op::stop_agent},
    {.op = Op::pause, .number = 1},
    {.op = Op::move, .a = Name::install, .b = Name::failed},
    {.op = Op::move, .a = Name::old, .b = Name::install},
    {.op = Op::not_begun},
    {.op = Op::run, .section = Section::restart},
    {.op = Op::finish, .text = "The new version closed straight after starting, so I put the old one back.", .ok = false},
    {.op = Op::quit, .number = 1},
};

// Whatever began of the swap is undone and whichever version is in place runs.
inline constexpr Step RECOVER[] = {
    {.op = Op::log, .text = "Update failed: {reason}"},
    {.op = Op::run, .section = Section::put_back, .when = {.begun = true, .exists = Name::old}},
    {.op = Op::run, .section = Section::restart, .when = {.exists = Name::exe}},
    {.op = Op::finish,
     .text = "The update could not be finished, and the old version could not be put back; it is in {old}.",
     .ok = false,
     .when = {.begun = true}},
    {.op = Op::quit, .number = 1, .when = {.begun = true}},
    {.op = Op::finish, .text = "The update could not be installed, so Pelbo PC was left as it was.", .ok = false},
    {.op = Op::quit, .number = 1},
};

inline constexpr Step PUT_BACK[] = {
    {.op = Op::stop_agent},
    {.op = Op::move, .a = Name::install, .b = Name::failed, .when = {.exists = Name::install}},
    {.op = Op::move, .a = Name::old, .b = Name::install},
    {.op = Op::not_begun},
};

inline constexpr Step RESTART[] = {
    {.op = Op::start_app, .a = Name::exe, .b = Name::install},
};

inline constexpr SectionRule SECTIONS[] = {
    {Section::start, "Invoke-Start", START},
    {Section::not_own, "Invoke-NotOwnFolder", NOT_OWN},
    {Section::swap, "Invoke-Swap", SWAP, Section::recover},
    {Section::swap_in, "Invoke-SwapIn", SWAP_IN, Section::swap_in_undo, true},
    {Section::swap_in_undo, "Invoke-SwapInUndo", SWAP_IN_UNDO},
    {Section::roll_back, "Invoke-RollBack", ROLL_BACK},
    {Section::recover, "Invoke-Recover", RECOVER},
    {Section::put_back, "Invoke-PutBack", PUT_BACK, Section::none, false, "Could not put the old version back: {reason}"},
    {Section::restart, "Invoke-Restart", RESTART, Section::none, false, "Could not restart the old version: {reason}"},
};

// The section the script runs first.
inline constexpr Section FIRST = Section::start;

constexpr const SectionRule& section(Section id) {
  for (const auto& s : SECTIONS)
    if (s.id == id) return s;
  return SECTIONS[0];
}

constexpr const NameRule& name_rule(Name name) {
  for (const auto& n : NAMES)
    if (n.name == name) return n;
  return NAMES[0];
}

}  // namespace pelbo::updater_skill::swap
