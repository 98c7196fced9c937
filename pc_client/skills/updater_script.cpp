// The swap script's text. Every value it uses comes from the plan file.
#include "skills/updater_apply.h"

namespace pelbo::updater_skill {

namespace {

constexpr const char* SCRIPT_TEXT = R"PS1(# Replaces the Pelbo PC install folder with the new version that the agent
# unpacked beside it, as the plan file describes, once the agent has closed.
param([Parameter(Mandatory = $true)][string]$PlanFile)

$ErrorActionPreference = 'Stop'
try {
  $PlanFile = [System.IO.Path]::GetFullPath($PlanFile)
  $plan = [System.IO.File]::ReadAllText($PlanFile, [System.Text.Encoding]::UTF8) | ConvertFrom-Json
} catch {
  exit 2
}

$F = ([string]$plan.install_dir).TrimEnd('\')
$payload = [string]$plan.payload_dir
$staging = [string]$plan.staging_dir
$old = $F + '.old'
$failed = $F + '.failed'
$exe = Join-Path $F ([string]$plan.exe_name)
$logFile = [string]$plan.log_file
$resultFile = [string]$plan.result_file
$retries = 30
if ($plan.move_retries) { $retries = [int]$plan.move_retries }
$exitWait = [int]$plan.exit_wait_sec
$health = [int]$plan.health_sec
$launchArgs = @($plan.launch_args | Where-Object { $_ -ne $null -and $_ -ne '' })
$utf8 = New-Object System.Text.UTF8Encoding($false)

function Write-Log([string]$text) {
  try {
    $line = (Get-Date -Format 'yyyy-MM-dd HH:mm:ss') + ' ' + $text + "`n"
    [System.IO.File]::AppendAllText($logFile, $line, $utf8)
  } catch {}
}

# Each run writes exactly one result: every finish is followed by the exit.
function Finish([bool]$ok, [string]$message) {
  Write-Log ('Result: ok=' + $ok + ' - ' + $message)
  try {
    $result = [ordered]@{
      ok = $ok
      version = [string]$plan.version
      message = $message
      finished = [long][DateTimeOffset]::UtcNow.ToUnixTimeSeconds()
    }
    [System.IO.File]::WriteAllText($resultFile, (ConvertTo-Json -InputObject $result -Compress), $utf8)
  } catch {}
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

function Start-App {
  if ($launchArgs.Count -gt 0) {
    Start-Process -FilePath $exe -ArgumentList $launchArgs -WorkingDirectory $F -PassThru
  } else {
    Start-Process -FilePath $exe -WorkingDirectory $F -PassThru
  }
}

function Remove-Folder([string]$path) {
  if (Test-Path -LiteralPath $path) { Remove-Item -LiteralPath $path -Recurse -Force -ErrorAction SilentlyContinue }
}

# 1. Hold no current folder inside the install folder.
$here = Split-Path -Parent $PlanFile
Set-Location -LiteralPath $here
[System.IO.Directory]::SetCurrentDirectory($here)

# 2.
Write-Log ('Updating ' + $F + ' to ' + $plan.version)

# 3. The whole folder is replaced: it must be Pelbo PC's own.
if ((Split-Path -Leaf $F).ToLowerInvariant() -notlike '*pelbo*') {
  Write-Log 'The install folder is not named for Pelbo PC; leaving everything as it is'
  Finish $false 'Pelbo PC is not in a folder of its own, so it was not updated.'
  exit 1
}

$swapBegun = $false
try {
  # 4. Wait for the agent to close.
  $deadline = (Get-Date).AddSeconds($exitWait)
  while ((Get-AgentProcesses).Count -gt 0 -and (Get-Date) -lt $deadline) { Start-Sleep -Seconds 1 }
  if ((Get-AgentProcesses).Count -gt 0) {
    Write-Log 'Pelbo PC did not close in time; closing it'
    Stop-Agent
    Start-Sleep -Seconds 2
  }

  # 5. Carry the user's files over.
  foreach ($pattern in @($plan.preserve)) {
    if ([string]::IsNullOrEmpty([string]$pattern)) { continue }
    foreach ($item in @(Get-ChildItem -LiteralPath $F -Filter ([string]$pattern) -Force)) {
      Copy-Item -LiteralPath $item.FullName -Destination (Join-Path $payload $item.Name) -Recurse -Force
      Write-Log ('Kept ' + $item.Name)
    }
  }

  # 6.
  Remove-Folder $old
  Remove-Folder $failed

  # 7. The swap: two renames.
  Move-Folder $F $old
  $swapBegun = $true
  try {
    Move-Folder $payload $F
  } catch {
    Move-Folder $old $F
    $swapBegun = $false
    throw
  }

  # 8. Start the new version and watch it.
  Write-Log 'New version is in place; starting it'
  $proc = Start-App
  $healthy = $true
  $end = (Get-Date).AddSeconds($health)
  while ((Get-Date) -lt $end) {
    Start-Sleep -Milliseconds 500
    if ($proc.HasExited) {
      if ($proc.ExitCode -ne 0) { $healthy = $false }
      break
    }
  }

  # 9. Put the old version back.
  if (-not $healthy) {
    Write-Log 'The new version stopped right after starting; putting the old one back'
    Stop-Agent
    Start-Sleep -Seconds 1
    Move-Folder $F $failed
    Move-Folder $old $F
    $swapBegun = $false
    try { [void](Start-App) } catch { Write-Log ('Could not restart the old version: ' + $_.Exception.Message) }
    Finish $false 'The new version closed straight after starting, so I put the old one back.'
    exit 1
  }

  # 10.
  Finish $true ('Updated to ' + $plan.version)
  try {
    Remove-Folder $old
    Remove-Folder $staging
  } catch {}
  exit 0
} catch {
  # 11. Recovery: whatever began of the swap is undone.
  Write-Log ('Update failed: ' + $_.Exception.Message)
  try {
    if ($swapBegun -and (Test-Path -LiteralPath $old)) {
      Stop-Agent
      if (Test-Path -LiteralPath $F) { Move-Folder $F $failed }
      Move-Folder $old $F
      $swapBegun = $false
    }
  } catch {
    Write-Log ('Could not put the old version back: ' + $_.Exception.Message)
  }
  try {
    if (Test-Path -LiteralPath $exe) { [void](Start-App) }
  } catch {
    Write-Log ('Could not restart the old version: ' + $_.Exception.Message)
  }
  if ($swapBegun) {
    Finish $false ('The update could not be finished, and the old version could not be put back; it is in ' + $old + '.')
    exit 1
  }
  Finish $false 'The update could not be installed, so Pelbo PC was left as it was.'
  exit 1
}
)PS1";

}  // namespace

const std::string& UPDATER_SCRIPT() {
  static const std::string text = std::string("\xEF\xBB\xBF") + SCRIPT_TEXT;
  return text;
}

}  // namespace pelbo::updater_skill
