#include "skills/coding_agents.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "base/files.h"
#include "base/paths.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "config.h"
#include "platform/processes.h"
#include "tools/powershell.h"

namespace pelbo::coding_agents {

// Runs the tool as the job's data describe it. Under the 'Stop' preference
// every line the tool writes to standard error would end the script, so the
// tool runs under 'Continue' and the failures that matter are caught.
const std::string RUN_JOB_PS1 = R"PS(param([Parameter(Mandatory = $true)][string]$JobDir)
$ErrorActionPreference = 'Continue'
$utf8 = New-Object System.Text.UTF8Encoding($false)
try { [Console]::OutputEncoding = $utf8 } catch {}
try { $OutputEncoding = $utf8 } catch {}

$job = Get-Content -LiteralPath (Join-Path $JobDir 'job.json') -Raw -Encoding UTF8 | ConvertFrom-Json
$logPath = Join-Path $JobDir 'output.log'
$script:logged = 0
$logLimit = 20 * 1024 * 1024

function Write-JobLine([string]$Line) {
  Write-Host $Line
  if ($script:logged -lt $logLimit) {
    $script:logged += $Line.Length + 2
    try { [System.IO.File]::AppendAllText($logPath, $Line + "`r`n", $utf8) } catch {}
  }
}

try { $Host.UI.RawUI.WindowTitle = ('Pelbo coding job {0} - {1}' -f $job.job_id, $job.label) } catch {}
Write-Host ('Pelbo is running {0} in {1}' -f $job.label, $job.folder) -ForegroundColor Cyan
Write-Host 'This window closes by itself a little while after the job ends.' -ForegroundColor DarkGray

$code = 1
try {
  Set-Location -LiteralPath $job.folder -ErrorAction Stop
  $prompt = [System.IO.File]::ReadAllText((Join-Path $JobDir 'prompt.md'), $utf8)
  $cliArgs = @($job.cli_args)
  $global:LASTEXITCODE = $null
  $prompt | & $job.program @cliArgs 2>&1 | ForEach-Object {
    if ($_ -is [System.Management.Automation.ErrorRecord]) { Write-JobLine $_.Exception.Message }
    else { Write-JobLine ([string]$_) }
  }
  if ($null -ne $global:LASTEXITCODE) { $code = $global:LASTEXITCODE } else { $code = 0 }
} catch {
  Write-JobLine ('Pelbo could not run the tool: ' + $_.Exception.Message)
  $code = 1
}

try { [System.IO.File]::WriteAllText((Join-Path $JobDir 'exit.txt'), [string]$code, $utf8) } catch {}
Write-Host ('Finished (exit code {0}).' -f $code) -ForegroundColor Cyan
$linger = 20
if ($null -ne $job.linger_sec) { $linger = [double]$job.linger_sec }
if ($linger -gt 0) { Start-Sleep -Milliseconds ([int]($linger * 1000)) }
exit $code
)PS";

// The program and its arguments arrive as the script's own arguments; a
// system without consoles has no window to keep open afterwards.
const std::string RUN_JOB_SH = R"SH(#!/bin/sh
# Pelbo coding job. Usage: run_job.sh JOB_DIR PROGRAM [ARGUMENT...]
# Runs PROGRAM in the current folder with JOB_DIR/prompt.md on its standard
# input, keeps its output in JOB_DIR/output.log (lines ended by CR LF, no
# more once 20 MiB are written) and its exit code in JOB_DIR/exit.txt.
job_dir=$1
shift
log=$job_dir/output.log
limit=20971520
written=0

note() {
  printf '%s\n' "$1"
  if [ "$written" -lt "$limit" ]; then
    written=$((written + ${#1} + 2))
    printf '%s\r\n' "$1" >> "$log" 2>/dev/null
  fi
}

code=1
if [ ! -r "$job_dir/prompt.md" ]; then
  note "Pelbo could not run the tool: the instructions file can't be read."
elif ! command -v "$1" > /dev/null 2>&1; then
  note "Pelbo could not run the tool: $1 wasn't found."
else
  # awk keeps the lines: a shell loop reads a pipe one byte at a time. mawk
  # reads a pipe in blocks unless it is told to take each line as it comes.
  awk_flags=
  if awk -W interactive 'BEGIN { exit }' < /dev/null > /dev/null 2>&1; then awk_flags="-W interactive"; fi
  exec 4>&1
  code=$({ { "$@" < "$job_dir/prompt.md" 2>&1 3>&- 4>&-; echo $? >&3; } |
    awk $awk_flags -v out="$log" -v limit="$limit" '{
      print; fflush()
      if (written < limit) { written += length($0) + 2; printf "%s\r\n", $0 >> out; fflush(out) }
    }' >&4 3>&-; } 3>&1)
  exec 4>&-
  [ -n "$code" ] || code=1
fi
printf '%s' "$code" > "$job_dir/exit.txt"
exit "$code"
)SH";

namespace {

// One start at a time between the folder check and the recorded process id,
// so two starts for one folder cannot both pass.
std::mutex start_mutex;

Json failure(const std::string& error) { return Json{{"success", false}, {"error", error}}; }

std::optional<double> file_time(const fs::path& path) {
  std::error_code ec;
  auto t = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  auto sys = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration<double>(sys.time_since_epoch()).count();
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// exit.txt as a whole number; none when missing or not a number.
std::optional<long long> exit_code_of(const fs::path& dir) {
  auto data = read_file(dir / "exit.txt");
  if (!data) return std::nullopt;
  std::string_view t = *data;
  if (t.rfind("\xEF\xBB\xBF", 0) == 0) t.remove_prefix(3);
  return parse_whole(trim(t));
}

std::string label_of(const CodingJob& job, const std::string& fallback) {
  if (!job.label.empty()) return job.label;
  if (const CodingTool* tool = find_tool(job.tool)) return tool->label;
  return fallback;
}

std::string folder_name(const std::string& folder) {
  std::string p = folder;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  size_t cut = p.find_last_of("/\\");
  std::string name = cut == std::string::npos ? p : p.substr(cut + 1);
  return name.empty() ? folder : name;
}

const Regex& quota_pattern() {
  static const Regex re(
      "usage limit|rate[ _-]?limit|\\bquota\\b|resource[ _]exhausted|too many requests|credit balance|out of "
      "credits|insufficient credits?|no credits|credits? (?:are |have been )?(?:exhausted|used up)|limit "
      "(?:reached|exceeded)",
      Regex::ICASE);
  return re;
}

const Regex& http_429_pattern() {
  static const Regex re(
      "(?:\\b(?:status|code|http|error|error code)\\b[^\\n]{0,12}\\b429\\b)|(?:\\b429\\b[^\\n]{0,24}\\b(?:too "
      "many|rate|limit|quota|error|exceeded|retry)\\b)",
      Regex::ICASE);
  return re;
}

const Regex& approval_pattern() {
  static const Regex re(
      "\\[y/n\\]|\\(y/n\\)|y/n\\??\\s*$|\\bdo you want to\\b|\\ballow (?:this|once|always|the)\\b|\\bapprove\\b|"
      "waiting for (?:your )?(?:approval|confirmation|permission)|\\bpress enter\\b|\\bconfirm\\b.*\\?|"
      "\\bpermission\\b.*\\?",
      Regex::ICASE);
  return re;
}

struct Hint {
  Regex pattern;
  std::string text;
};

const std::vector<Hint>& hints() {
  static const std::vector<Hint> list = {
      {Regex("not inside a trusted directory|skip-git-repo-check|not a git repository", Regex::ICASE),
       "Codex only works inside a git repository. Run `git init` in the folder, then try again."},
      {Regex("not running in a trusted directory|--skip-trust|folder is not trusted", Regex::ICASE),
       "Gemini CLI doesn't trust this folder yet. Run `gemini` once inside it, choose to trust the folder, then try "
       "again."},
      {Regex("/login|not logged in|invalid api key|authentication (?:failed|required|error)|please (?:log|sign) ?in",
             Regex::ICASE),
       "The coding tool isn't signed in on this PC. Run it once in a terminal to sign in, then try again."},
  };
  return list;
}

bool any_matches(const std::vector<std::string>& lines, size_t last, std::initializer_list<const Regex*> patterns) {
  size_t from = lines.size() > last ? lines.size() - last : 0;
  for (size_t i = from; i < lines.size(); ++i)
    for (const Regex* re : patterns)
      if (re->contains(lines[i])) return true;
  return false;
}

// The short name of a start failure: the runner's reason without the
// program's name in front.
std::string failure_kind(const std::string& error) {
  std::string kind = error;
  if (size_t colon = kind.find(": "); colon != std::string::npos) kind = kind.substr(colon + 2);
  while (!kind.empty() && (kind.back() == '.' || kind.back() == ' ')) kind.pop_back();
  return kind.empty() ? "unknown error" : kind;
}

bool alive(long long pid) {
  auto facts = platform::process_facts(pid);
  return facts && facts->alive;
}

// Waits until none of `pids` is alive, at most `seconds`.
void wait_gone(const std::vector<long long>& pids, double seconds, const CodingSetup& setup) {
  const double deadline = setup.clock->monotonic() + seconds;
  while (std::any_of(pids.begin(), pids.end(), alive) && setup.clock->monotonic() < deadline)
    setup.sleeper->sleep_for(0.05);
}

}  // namespace

DetachedOptions windows_wrapper_start(const fs::path& job_dir, const std::string& folder, const ChildEnv& env) {
  DetachedOptions o;
  o.argv = {tools::powershell_program(),
            "-NoProfile",
            "-ExecutionPolicy",
            "Bypass",
            "-File",
            path_utf8(job_dir / "run_job.ps1"),
            "-JobDir",
            path_utf8(job_dir)};
  o.cwd = folder;
  o.env = env.set;
  o.env_remove = env.remove;
  o.no_window = false;
  o.new_console = true;
  o.new_process_group = false;
  return o;
}

DetachedOptions posix_wrapper_start(const fs::path& job_dir, const CodingJob& job, const ChildEnv& env) {
  DetachedOptions o;
  o.argv = {"/bin/sh", path_utf8(job_dir / "run_job.sh"), path_utf8(job_dir), job.program};
  o.argv.insert(o.argv.end(), job.cli_args.begin(), job.cli_args.end());
  o.cwd = job.folder;
  o.env = env.set;
  o.env_remove = env.remove;
  o.no_window = true;
  o.new_process_group = true;  // a session of its own
  return o;
}

bool job_running(const fs::path& job_dir) {
  try {
    if (present(job_dir / "exit.txt") || present(job_dir / "stopped.txt")) return false;
    auto job = read_job(job_dir);
    if (!job || !job->pid || *job->pid <= 0) return false;
    auto facts = platform::process_facts(*job->pid);
    if (!facts || !facts->alive) return false;
    if (job->pid_created) return facts->started && std::fabs(*facts->started - *job->pid_created) <= 2.0;
    return to_lower_ascii(join(facts->argv, " ")).find(to_lower_ascii(path_utf8(job_dir))) != std::string::npos;
  } catch (...) {
    return false;
  }
}

void _prune_old_jobs(const fs::path& jobs_dir, double now) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(jobs_dir, ec)) {
    std::error_code entry_ec;
    if (!entry.is_directory(entry_ec)) continue;
    auto t = file_time(entry.path());
    if (!t || now - *t <= KEEP_FINISHED_DAYS * 86400.0 || job_running(entry.path())) continue;
    fs::remove_all(entry.path(), entry_ec);
  }
}

Json coding_start(const Json& payload, const CodingSetup& setup) {
  const std::string tool_name = to_lower_ascii(trim(text(member(payload, "tool"))));
  const CodingTool* tool = find_tool(tool_name);
  if (!tool)
    return failure("I don't know the coding tool '" + utf8::substr(trim(text(member(payload, "tool"))), 0, 30) +
                   "'. Use claude, gemini or codex.");
  auto job_id = clean_job_id(member(payload, "job_id"));
  if (!job_id) return failure("That job id isn't valid.");
  std::string prompt = text(member(payload, "prompt"));
  std::erase(prompt, '\0');
  prompt = trim(prompt);
  if (prompt.empty()) return failure("What should " + tool->label + " do? The instructions are empty.");
  if (utf8::length(prompt) > PROMPT_MAX)
    return failure("Those instructions are too long (over " + std::to_string(PROMPT_MAX) + " characters).");
  FolderCheck checked = check_folder(text(member(payload, "folder")), setup.folders);
  if (!checked.error.empty()) return failure(checked.error);
  auto program = find_program(tool->program, setup.programs);
  if (!program)
    return Json{{"success", false},
                {"tool", tool_name},
                {"error", tool->label + " is not installed on this PC."},
                {"install_hint", tool->install_hint}};

  const fs::path job_dir = setup.jobs_dir / utf8_path(*job_id);
  CodingJob job;
  DetachedResult started;
  {
    std::lock_guard lock(start_mutex);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(setup.jobs_dir, ec)) {
      auto other = read_job(entry.path());
      if (other && same_folder(other->folder, checked.folder, setup.folders.windows) && job_running(entry.path()))
        return failure("A coding job (" + other->job_id +
                       ") is already running in that folder. Two tools in one folder would clash.");
    }
    if (present(job_dir)) return failure("A job called '" + *job_id + "' already exists on this PC.");

    job.job_id = *job_id;
    job.tool = tool_name;
    job.label = tool->label;
    job.folder = checked.folder;
    job.program = *program;
    job.cli_args = tool_args(tool_name, *program, setup.child_env);
    job.started = setup.clock->wall();

    fs::create_directories(setup.jobs_dir);
    if (!fs::create_directory(job_dir)) return failure("A job called '" + *job_id + "' already exists on this PC.");
    auto write = [&](const std::string& name, const std::string& data) {
      std::string error = write_file_atomic(job_dir / name, data);
      if (!error.empty()) throw std::runtime_error(error);
    };
    write("prompt.md", prompt + "\n");
    if (setup.windows_wrapper) write("run_job.ps1", "\xEF\xBB\xBF" + RUN_JOB_PS1);
    else write("run_job.sh", RUN_JOB_SH);
    write_job(job_dir, job);

    _prune_old_jobs(setup.jobs_dir, setup.clock->wall());

    started = process_runner().start_detached(setup.windows_wrapper
                                                  ? windows_wrapper_start(job_dir, job.folder, setup.child_env)
                                                  : posix_wrapper_start(job_dir, job, setup.child_env));
    if (!started.started) {
      std::error_code rm_ec;
      fs::remove_all(job_dir, rm_ec);
      return failure("I couldn't open the window for " + tool->label + " (" + failure_kind(started.error) + ").");
    }
    job.pid = started.pid;
    if (auto facts = platform::process_facts(started.pid)) job.pid_created = facts->started;
    write_job(job_dir, job);
  }

  setup.sleeper->sleep_for(1.0);
  // The wrapper's exit code is not known here: it is no child of this
  // program. A wrapper that is gone without exit.txt did not run the tool.
  if (!alive(started.pid) && !present(job_dir / "exit.txt"))
    return failure("The window for " + tool->label + " closed straight away.");

  std::string message = "Started " + tool->label + " in " + folder_name(job.folder) + ". " +
                        (setup.windows_wrapper ? "A window opened on the PC so you can watch it."
                                               : "It runs in the background on the PC.");
  return Json{{"success", true},      {"job_id", job.job_id},   {"pid", started.pid},
              {"tool", tool_name},    {"folder", job.folder},   {"message", message}};
}

Json coding_status(const Json& payload, const CodingSetup& setup) {
  auto job_id = clean_job_id(member(payload, "job_id"));
  if (!job_id) return failure("That job id isn't valid.");
  const fs::path dir = setup.jobs_dir / utf8_path(*job_id);
  auto job = read_job(dir);
  if (!job) return failure("No such job on this PC (it may have been started before Pelbo PC was reinstalled).");
  const std::string label = label_of(*job, "The coding tool");

  std::optional<long long> code = exit_code_of(dir);
  const bool stopped = present(dir / "stopped.txt");
  const bool running = job_running(dir);
  if (!running && !code) code = -1;

  const fs::path log = dir / "output.log";
  std::vector<std::string> tail = read_tail(log);
  const double now = setup.clock->wall();
  double last = file_time(log).value_or(job->started > 0 ? job->started : now);
  const double idle = std::max(0.0, now - last);

  bool quota_hit = false;
  if (running || code != 0)
    quota_hit = any_matches(tail, running ? 8 : 40, {&quota_pattern(), &http_429_pattern()});
  const bool waiting = running && idle >= WAIT_GUESS_IDLE_SEC && any_matches(tail, 3, {&approval_pattern()});

  std::string state, message;
  if (running) {
    state = waiting ? "waiting_for_approval" : "running";
    message = label + " is " + (waiting ? "waiting for approval (it may be stuck on a question)" : "still working") + ".";
  } else if (stopped) {
    state = "stopped", message = label + " was stopped.";
  } else if (code == 0) {
    state = "finished", message = label + " finished.";
  } else if (present(dir / "exit.txt")) {
    state = "failed", message = label + " stopped with exit code " + std::to_string(*code) + ".";
  } else {
    state = "closed", message = label + "'s window was closed before it finished.";
  }

  Json result{{"success", true},
              {"job_id", *job_id},
              {"tool", job->tool},
              {"folder", job->folder},
              {"running", running},
              {"exit_code", running ? Json(nullptr) : Json(*code)},
              {"state", state},
              {"tail", tail},
              {"quota_hit", quota_hit},
              {"waiting_for_approval", waiting},
              {"idle_sec", static_cast<long long>(std::floor(idle))},
              {"message", message}};
  if (!running && code != 0)
    for (const auto& hint : hints())
      if (any_matches(tail, tail.size(), {&hint.pattern})) {
        result["hint"] = hint.text;
        break;
      }
  return result;
}

Json coding_stop(const Json& payload, const CodingSetup& setup) {
  auto job_id = clean_job_id(member(payload, "job_id"));
  if (!job_id) return failure("That job id isn't valid.");
  const fs::path dir = setup.jobs_dir / utf8_path(*job_id);
  auto job = read_job(dir);
  if (!job) return failure("No such job on this PC.");
  const std::string label = label_of(*job, "The coding tool");
  if (!job_running(dir))
    return Json{{"success", true}, {"stopped", false}, {"job_id", *job_id}, {"message", label + " had already finished."}};

  std::vector<long long> tree;
  if (platform::process_facts(*job->pid)) {
    tree.push_back(*job->pid);
    for (long long pid : platform::process_descendants(*job->pid)) tree.push_back(pid);
  }
  auto& procs = platform::processes();
  for (long long pid : tree) procs.end(pid, false);
  wait_gone(tree, 3.0, setup);
  for (long long pid : tree)
    if (alive(pid)) procs.end(pid, true);
  wait_gone(tree, 2.0, setup);

  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%.6f", setup.clock->wall());
  write_file_atomic(dir / "stopped.txt", stamp);
  return Json{{"success", true},
              {"stopped", true},
              {"job_id", *job_id},
              {"killed", tree.size()},
              {"message", "Stopped " + label + "."}};
}

CodingSetup process_setup() {
  CodingSetup setup;
#ifdef _WIN32
  constexpr bool windows = true;
#else
  constexpr bool windows = false;
#endif
  const ProgramPaths& paths = program_paths();
  setup.jobs_dir = paths.data_dir / "jobs";
  const std::string home = resolve_real(path_utf8(home_dir())).value_or(FolderPlace{path_utf8(home_dir()), true}).real;

  setup.folders.windows = windows;
  setup.folders.home = home;
  setup.folders.resolve = resolve_real;
  auto roots = allowed_roots(home, config::config().env("PELBO_CODING_ROOTS").value_or(""), resolve_real, windows);
  setup.folders.roots.assign(roots.begin() + 1, roots.end());
  for (const char* key : {"SystemRoot", "windir", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ProgramData"})
    if (auto dir = get_env(key); dir && !dir->empty()) setup.folders.system_dirs.push_back(*dir);

  setup.programs.path_var = get_env("PATH").value_or("");
  setup.programs.separator = windows ? ';' : ':';
  setup.programs.home = home;
  setup.programs.appdata = get_env("APPDATA");
  setup.programs.localappdata = get_env("LOCALAPPDATA");
  if (windows) {
    setup.programs.path_endings = {".exe", ".com", ".cmd", ".bat"};
    setup.programs.fallback_endings = {".exe", ".cmd", ".bat"};
  } else {
    // Programs here carry no ending.
    setup.programs.path_endings = {""};
    setup.programs.fallback_endings = {""};
  }

  auto env = config::process_environment();
  setup.child_env = _child_env({env.begin(), env.end()}, paths.packaged, path_utf8(paths.exe_dir), windows);
  setup.windows_wrapper = windows;
  setup.clock = &system_clock();
  setup.sleeper = &real_sleeper();
  return setup;
}

skills::SkillTable SKILLS() {
  return {
      {"coding_start", [](const Json& payload) { return coding_start(payload, process_setup()); }},
      {"coding_status", [](const Json& payload) { return coding_status(payload, process_setup()); }},
      {"coding_stop", [](const Json& payload) { return coding_stop(payload, process_setup()); }},
  };
}

}  // namespace pelbo::coding_agents
