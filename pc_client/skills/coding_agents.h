// Skill module `coding_agents`. Coding-agent jobs: coding_start, coding_status, coding_stop.
//
// A job runs an outside coding tool (Claude Code, Gemini CLI, Codex CLI) on a
// project folder through a small wrapper script, and keeps everything it
// knows in a job folder (job.json, prompt.md, the script, output.log,
// exit.txt, stopped.txt), so its state survives a restart of the agent. Only
// the tools' help texts are remembered in memory.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/process.h"
#include "skills/skill.h"

namespace pelbo::coding_agents {

namespace fs = std::filesystem;

inline constexpr unsigned CREATE_NEW_CONSOLE = 16;
inline constexpr size_t TAIL_LINES = 25;
inline constexpr size_t TAIL_LINE_CHARS = 300;
inline constexpr size_t PROMPT_MAX = 30000;
inline constexpr int KEEP_FINISHED_DAYS = 14;
inline constexpr double WAIT_GUESS_IDLE_SEC = 12;
inline constexpr int LINGER_SEC = 20;

struct CodingTool {
  std::string label;
  std::string program;
  std::string install_hint;
};

// The tools, keyed by their lower-case names.
extern const std::vector<std::pair<std::string, CodingTool>> TOOLS;
const CodingTool* find_tool(std::string_view name);

// job.json.
struct CodingJob {
  std::string job_id;
  std::string tool;
  std::string label;
  std::string folder;
  std::string program;
  std::vector<std::string> cli_args;
  double started = 0;
  std::optional<long long> pid;
  int linger_sec = LINGER_SEC;
  std::optional<double> pid_created;
};

// The record's bytes: indented by one space, non-ASCII as \u escapes.
std::string job_record_text(const CodingJob& job);
// Writes job.tmp in `dir` and renames it over job.json; throws on failure.
void write_job(const fs::path& dir, const CodingJob& job);
// None when job.json is missing, unreadable or not an object.
std::optional<CodingJob> read_job(const fs::path& dir);

// The payload's job id, trimmed; none when it is not a valid one.
std::optional<std::string> clean_job_id(const Json& value);

// ---- The project folder check -------------------------------------------

struct FolderPlace {
  std::string real;  // the real absolute path, links followed
  bool is_dir = false;
};
using FolderResolver = std::function<std::optional<FolderPlace>(const std::string& path)>;

struct FolderEnv {
  bool windows = false;  // Windows path rules: drive letters, either slash, case folded
  std::string home;      // the user's profile, resolved
  std::vector<std::string> roots;        // the listed roots, resolved
  std::vector<std::string> system_dirs;  // the system and program folders that are set
  FolderResolver resolve;
};

// The profile, then each root listed in `setting` (";"-separated) that resolves.
std::vector<std::string> allowed_roots(const std::string& home, const std::string& setting,
                                       const FolderResolver& resolve, bool windows);

struct FolderCheck {
  std::string folder;  // the real path, when the check passed
  std::string error;   // else the reason, as a sentence
};
FolderCheck check_folder(std::string_view text, const FolderEnv& env);

// Two paths name the same folder once normalised (under Windows rules
// either slash, "." and ".." applied, case ignored).
bool same_folder(std::string_view a, std::string_view b, bool windows);

// The real file system's resolver.
std::optional<FolderPlace> resolve_real(const std::string& path);

// ---- Finding the tool -----------------------------------------------------

struct ProgramSearch {
  std::string path_var;
  char separator = ';';
  std::string home;
  std::optional<std::string> appdata;
  std::optional<std::string> localappdata;
  // Name endings tried in the PATH folders, then in the usual install folders.
  std::vector<std::string> path_endings;
  std::vector<std::string> fallback_endings;
};
std::optional<std::string> find_program(const std::string& name, const ProgramSearch& search);

// The tool's environment: the agent's own, less the variables in `remove`,
// with those in `set` changed. Every process the jobs start gets it.
struct ChildEnv {
  std::vector<std::string> remove;
  std::map<std::string, std::string> set;
};
ChildEnv _child_env(const std::vector<std::pair<std::string, std::string>>& environment, bool packaged,
                    const std::string& exe_dir, bool windows);

// The program's "--help" output, run once per program path in the tool's
// environment and remembered (empty when it could not run or timed out).
std::string _cli_help(const std::string& program, const ChildEnv& env);
// Forgets the remembered help texts, as a restart of the agent does.
void forget_cli_help();

// The tool's arguments (for claude this may run the help probe).
std::vector<std::string> tool_args(const std::string& tool, const std::string& program, const ChildEnv& env);

// ---- The wrapper ----------------------------------------------------------

// The Windows PowerShell wrapper (written with a byte-order mark) and the
// POSIX shell wrapper. Fixed texts; nothing is put into them.
extern const std::string RUN_JOB_PS1;
extern const std::string RUN_JOB_SH;

DetachedOptions windows_wrapper_start(const fs::path& job_dir, const std::string& folder, const ChildEnv& env);
DetachedOptions posix_wrapper_start(const fs::path& job_dir, const CodingJob& job, const ChildEnv& env);

// ---- Jobs -----------------------------------------------------------------

// Whether the job of this folder still runs: no exit.txt or stopped.txt, and
// its recorded process alive and still the one started.
bool job_running(const fs::path& job_dir);

// Deletes job folders older than KEEP_FINISHED_DAYS whose jobs do not run.
void _prune_old_jobs(const fs::path& jobs_dir, double now);

// The last lines of output.log, cleaned of terminal codes and secrets.
std::vector<std::string> read_tail(const fs::path& log);

// Everything the actions take from the PC.
struct CodingSetup {
  fs::path jobs_dir;
  FolderEnv folders;
  ProgramSearch programs;
  ChildEnv child_env;
  // Start the PowerShell wrapper in a console (Windows), else the shell
  // wrapper in the background.
  bool windows_wrapper = false;
  const Clock* clock = nullptr;
  Sleeper* sleeper = nullptr;
};
CodingSetup process_setup();

Json coding_start(const Json& payload, const CodingSetup& setup);
Json coding_status(const Json& payload, const CodingSetup& setup);
Json coding_stop(const Json& payload, const CodingSetup& setup);

// The module's SKILLS table; throws when the module cannot work here.
skills::SkillTable SKILLS();

}  // namespace pelbo::coding_agents
