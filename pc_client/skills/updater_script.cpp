// The swap script's text: a fixed beginning that reads the plan and defines
// the few commands the steps use, then one function per section of the step
// tables (updater_steps.h), each step one line. Every value the script uses
// comes from the plan file, whose path is its only parameter; paths are
// handled by the .NET file and process classes, which take them literally.
#include "skills/updater_apply.h"
#include "skills/updater_steps.h"

namespace pelbo::updater_skill {

namespace {

using namespace swap;

constexpr std::string_view BEGINNING = R"PS1(# Replaces the Pelbo PC install folder with the new version that the agent
# unpacked beside it, as the plan file describes, once the agent has closed.
param([Parameter(Mandatory = $true)][string]$PlanFile)

$ErrorActionPreference = 'Stop'
try {
  $PlanFile = [System.IO.Path]::GetFullPath($PlanFile)
  $plan = [System.IO.File]::ReadAllText($PlanFile, [System.Text.Encoding]::UTF8) | ConvertFrom-Json
} catch {
  exit 2
}

# Hold no current folder inside the install folder.
$here = [System.IO.Path]::GetDirectoryName($PlanFile)
Set-Location -LiteralPath $here
[System.IO.Directory]::SetCurrentDirectory($here)

$retries = 30
if ($plan.move_retries) { $retries = [int]$plan.move_retries }
$exitWait = [int]$plan.exit_wait_sec
$health = [int]$plan.health_sec
$launchArguments = [string]$plan.launch_arguments
$utf8 = New-Object System.Text.UTF8Encoding($false)
$script:swapBegun = $false
$script:healthy = $true
$script:reason = ''

function Write-Log([string]$text) {
  try {
    $line = (Get-Date -Format 'yyyy-MM-dd HH:mm:ss') + ' ' + $text + "`n"
    [System.IO.File]::AppendAllText($logFile, $line, $utf8)
  } catch {}
}

function Finish([bool]$ok, [string]$message) {
  Write-Log ('Result: ok=' + $ok + ' - ' + $message)
  try {
    $result = [ordered]@{
      ok = $ok
      version = $version
      message = $message
      finished = [long][DateTimeOffset]::UtcNow.ToUnixTimeSeconds()
    }
    [System.IO.File]::WriteAllText($resultFile, (ConvertTo-Json -InputObject $result -Compress), $utf8)
  } catch {}
}

function Test-Present([string]$path) {
  [System.IO.Directory]::Exists($path) -or [System.IO.File]::Exists($path)
}

function Test-PelboName([string]$folder) {
  [System.IO.Path]::GetFileName($folder).ToLowerInvariant().Contains('pelbo')
}

function Get-AgentProcesses {
  $prefix = $F + '\'
  @(Get-CimInstance Win32_Process -ErrorAction SilentlyContinue | Where-Object {
      $_.ExecutablePath -and $_.ExecutablePath.StartsWith($prefix, [System.StringComparison]::OrdinalIgnoreCase)
    })
}

function Stop-Agent {
  foreach ($p in (Get-AgentProcesses)) { Stop-Process -Id $p.ProcessId -Force -ErrorAction SilentlyContinue }
}

function Wait-AgentExit {
  $deadline = (Get-Date).AddSeconds($exitWait)
  while ((Get-AgentProcesses).Count -gt 0 -and (Get-Date) -lt $deadline) { Start-Sleep -Seconds 1 }
  if ((Get-AgentProcesses).Count -gt 0) {
    Write-Log 'Pelbo PC did not close in time; closing it'
    Stop-Agent
    Start-Sleep -Seconds 2
  }
}

function Copy-Tree([string]$from, [string]$to) {
  if ([System.IO.Directory]::Exists($from)) {
    [void][System.IO.Directory]::CreateDirectory($to)
    foreach ($entry in [System.IO.Directory]::GetFileSystemEntries($from)) {
      Copy-Tree $entry ([System.IO.Path]::Combine($to, [System.IO.Path]::GetFileName($entry)))
    }
  } else {
    [System.IO.File]::Copy($from, $to, $true)
  }
}

# The items directly in $from whose names match the plan's patterns (hidden
# ones too), copied into $to under the same names.
function Copy-Kept([string]$from, [string]$to) {
  foreach ($pattern in @($plan.preserve)) {
    if ([string]::IsNullOrEmpty([string]$pattern)) { continue }
    foreach ($item in @(Get-ChildItem -LiteralPath $from -Filter ([string]$pattern) -Force)) {
      Copy-Tree $item.FullName ([System.IO.Path]::Combine($to, $item.Name))
      Write-Log ('Kept ' + $item.Name)
    }
  }
}

# Deletes a folder without following links out of it.
function Remove-Tree([string]$path) {
  $folder = New-Object System.IO.DirectoryInfo($path)
  if (($folder.Attributes -band [System.IO.FileAttributes]::ReparsePoint) -eq 0) {
    foreach ($entry in $folder.GetFileSystemInfos()) {
      if ($entry -is [System.IO.DirectoryInfo]) { Remove-Tree $entry.FullName }
      else {
        $entry.Attributes = [System.IO.FileAttributes]::Normal
        $entry.Delete()
      }
    }
  }
  $folder.Attributes = [System.IO.FileAttributes]::Normal
  $folder.Delete()
}

# Only a folder the updater made (it carries the updater's mark) is deleted.
function Remove-UpdateFolder([string]$path) {
  if (-not [System.IO.Directory]::Exists($path)) { return }
  if (-not [System.IO.File]::Exists([System.IO.Path]::Combine($path, $markFile))) {
    Write-Log ('Left ' + $path + ' alone: the updater did not make it')
    return
  }
  try { Remove-Tree $path } catch {}
}

function Move-Folder([string]$from, [string]$to) {
  for ($i = 1; ; $i++) {
    try {
      [System.IO.Directory]::Move($from, $to)
      return
    } catch {
      Start-Sleep -Seconds 1
      if ($i -ge $retries) { throw }
    }
  }
}

# The process object holds the process handle from the start on, so its exit
# code can be read however soon it ends.
function Start-App([string]$program, [string]$folder) {
  $info = New-Object System.Diagnostics.ProcessStartInfo
  $info.FileName = $program
  $info.Arguments = $launchArguments
  $info.WorkingDirectory = $folder
  $info.UseShellExecute = $false
  $process = [System.Diagnostics.Process]::Start($info)
  [void]$process.Handle
  $process
}

# Healthy unless it exits with a code other than 0 within the health time.
function Watch-App([string]$program, [string]$folder) {
  $process = Start-App $program $folder
  if (-not $process.WaitForExit($health * 1000)) { return $true }
  $process.ExitCode -eq 0
}
)PS1";

std::string var(Name name) { return "$" + std::string(name_rule(name).var); }

// A single-quoted text.
std::string quoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// A text with "{name}" parts as an expression that joins the literal parts
// and the variables.
std::string text_expr(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    size_t open = text.find('{');
    if (open == std::string_view::npos) {
      parts.push_back(quoted(text));
      break;
    }
    size_t close = text.find('}', open);
    if (open > 0) parts.push_back(quoted(text.substr(0, open)));
    std::string_view name = text.substr(open + 1, close - open - 1);
    if (name == REASON) {
      parts.push_back("$script:reason");
    } else {
      for (const auto& n : NAMES)
        if (n.var == name) parts.push_back("$" + std::string(n.var));
    }
    text.remove_prefix(close + 1);
  }
  if (parts.size() == 1) return parts[0];
  std::string out = "(";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? " + " : "") + parts[i];
  return out + ")";
}

std::string name_line(const NameRule& n) {
  std::string v = "$" + std::string(n.var) + " = ";
  std::string key(n.key);
  switch (n.from) {
    case From::plan: return v + "[string]$plan." + key;
    case From::plan_folder: return v + "([string]$plan." + key + ").TrimEnd('\\', '/')";
    case From::sibling: return v + var(n.base) + " + " + quoted(n.key);
    case From::child: return v + "[System.IO.Path]::Combine(" + var(n.base) + ", [string]$plan." + key + ")";
  }
  return v + "''";
}

std::string condition(const When& w) {
  std::vector<std::string> parts;
  if (w.begun) parts.push_back("$script:swapBegun");
  if (w.unhealthy) parts.push_back("-not $script:healthy");
  if (w.exists != Name::none) parts.push_back("(Test-Present " + var(w.exists) + ")");
  if (w.not_pelbos != Name::none) parts.push_back("-not (Test-PelboName " + var(w.not_pelbos) + ")");
  // A lone command needs no parentheses of its own.
  if (parts.size() == 1 && parts[0].front() == '(') return parts[0].substr(1, parts[0].size() - 2);
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? " -and " : "") + parts[i];
  return out;
}

std::string step_line(const Step& s) {
  switch (s.op) {
    case Op::log: return "Write-Log " + text_expr(s.text);
    case Op::finish: return std::string("Finish ") + (s.ok ? "$true " : "$false ") + text_expr(s.text);
    case Op::quit: return "exit " + std::to_string(s.number);
    case Op::wait_for_agent: return "Wait-AgentExit";
    case Op::stop_agent: return "Stop-Agent";
    case Op::pause: return "Start-Sleep -Seconds " + std::to_string(s.number);
    case Op::keep_files: return "Copy-Kept " + var(s.a) + " " + var(s.b);
    case Op::remove: return "Remove-UpdateFolder " + var(s.a);
    case Op::move: return "Move-Folder " + var(s.a) + " " + var(s.b);
    case Op::start_app: return "[void](Start-App " + var(s.a) + " " + var(s.b) + ")";
    case Op::watch_app: return "$script:healthy = Watch-App " + var(s.a) + " " + var(s.b);
    case Op::begun: return "$script:swapBegun = $true";
    case Op::not_begun: return "$script:swapBegun = $false";
    case Op::run: return std::string(section(s.section).function);
  }
  return "";
}

std::string section_text(const SectionRule& rule) {
  const bool guarded = rule.on_failure != Section::none || !rule.failure_log.empty();
  const std::string indent = guarded ? "    " : "  ";
  std::string body;
  for (const Step& s : rule.steps) {
    std::string cond = condition(s.when);
    body += indent + (cond.empty() ? step_line(s) : "if (" + cond + ") { " + step_line(s) + " }") + "\n";
  }
  std::string out = "function " + std::string(rule.function) + " {\n";
  if (!guarded) return out + body + "}\n";
  out += "  try {\n" + body + "  } catch {\n    $script:reason = $_.Exception.Message\n";
  if (rule.on_failure != Section::none) out += "    " + std::string(section(rule.on_failure).function) + "\n";
  else out += "    Write-Log " + text_expr(rule.failure_log) + "\n";
  if (rule.rethrow) out += "    throw\n";
  return out + "  }\n}\n";
}

std::string script_text() {
  std::string out = "\xEF\xBB\xBF";
  out += BEGINNING;
  out += "\n# What the steps work on.\n";
  for (const auto& n : NAMES) out += name_line(n) + "\n";
  out += "\n# The steps.\n";
  for (const auto& rule : SECTIONS) out += section_text(rule) + "\n";
  out += std::string(section(FIRST).function) + "\n";
  return out;
}

}  // namespace

const std::string& UPDATER_SCRIPT() {
  static const std::string text = script_text();
  return text;
}

}  // namespace pelbo::updater_skill
