// The fixed PowerShell scripts of the system controls. They hold no double
// quote (PowerShell's own reading of its command line treats quotes its own
// way), take their values only from PELBO_* variables and print compact
// JSON in UTF-8. Progress records are switched off: Windows PowerShell would
// write them to a redirected standard error as CLIXML.
#include <string>

#include "skills/system_controls.h"

namespace pelbo::system_controls {
namespace {

std::string script(const char* marker, const char* body) {
  return std::string("# ") + marker +
         "\n"
         "[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false\n"
         "$ProgressPreference = 'SilentlyContinue'\n"
         "$ErrorActionPreference = 'Stop'\n" +
         body;
}

}  // namespace

// Radio access and the radios through the Windows Runtime radio interface.
// Every wait on the system is limited to 12 s.
const std::string RADIO_SCRIPT = script("pelbo:radio", R"PS(
Add-Type -AssemblyName System.Runtime.WindowsRuntime
$asTask = [System.WindowsRuntimeSystemExtensions].GetMethods() | Where-Object {
  $_.Name -eq 'AsTask' -and $_.GetParameters().Count -eq 1 -and
  $_.GetParameters()[0].ParameterType.Name -eq 'IAsyncOperation`1' } | Select-Object -First 1
function Wait-Answer($operation, [Type]$type) {
  $task = $asTask.MakeGenericMethod($type).Invoke($null, @($operation))
  if (-not $task.Wait(12000)) { throw 'Windows did not answer in time.' }
  $task.Result
}
[Windows.Devices.Radios.Radio,Windows.System.Devices,ContentType=WindowsRuntime] | Out-Null
function Get-Radios {
  $list = Wait-Answer ([Windows.Devices.Radios.Radio]::GetRadiosAsync()) ([System.Collections.Generic.IReadOnlyList[Windows.Devices.Radios.Radio]])
  @($list | ForEach-Object { [ordered]@{ kind = [string]$_.Kind; name = [string]$_.Name; state = [string]$_.State } })
}
$access = [string](Wait-Answer ([Windows.Devices.Radios.Radio]::RequestAccessAsync()) ([Windows.Devices.Radios.RadioAccessStatus]))
$kind = [string]$env:PELBO_RADIO_KIND
$wanted = [string]$env:PELBO_RADIO_STATE
$changed = @()
$radios = Get-Radios
if ($wanted -and $access -eq 'Allowed') {
  $state = [Windows.Devices.Radios.RadioState]$wanted
  $list = Wait-Answer ([Windows.Devices.Radios.Radio]::GetRadiosAsync()) ([System.Collections.Generic.IReadOnlyList[Windows.Devices.Radios.Radio]])
  foreach ($radio in @($list | Where-Object { [string]$_.Kind -eq $kind })) {
    $changed += [string](Wait-Answer ($radio.SetStateAsync($state)) ([Windows.Devices.Radios.RadioAccessStatus]))
  }
  Start-Sleep -Milliseconds 700
  $radios = Get-Radios
}
[ordered]@{ access = $access; changed = @($changed); radios = @($radios) } | ConvertTo-Json -Compress -Depth 4
)PS");

// The Bluetooth adapters and paired devices among the Plug and Play devices.
const std::string BLUETOOTH_SCRIPT = script("pelbo:bluetooth", R"PS(
$all = @(Get-PnpDevice -Class Bluetooth -ErrorAction SilentlyContinue)
$adapters = @($all | Where-Object { [string]$_.InstanceId -notmatch '^(BTH|SWD|ROOT)' -and [string]$_.Status -eq 'OK' } |
  ForEach-Object { [string]$_.FriendlyName } | Where-Object { $_ })
$devices = @($all | Where-Object { [string]$_.InstanceId -match '^BTH(ENUM|LE)\\DEV_' } |
  ForEach-Object { [string]$_.FriendlyName } | Where-Object { $_ } | Sort-Object -Unique)
[ordered]@{ adapters = $adapters; devices = $devices } | ConvertTo-Json -Compress -Depth 3
)PS");

// Every screen's primary flag and bounds, and the video controllers' names.
const std::string DISPLAY_SCRIPT = script("pelbo:display", R"PS(
Add-Type -AssemblyName System.Windows.Forms
$screens = @([System.Windows.Forms.Screen]::AllScreens | ForEach-Object {
  [ordered]@{ primary = [bool]$_.Primary; width = [int]$_.Bounds.Width; height = [int]$_.Bounds.Height } })
$adapters = @(Get-CimInstance -ClassName Win32_VideoController | ForEach-Object { [string]$_.Name } | Where-Object { $_ })
[ordered]@{ screens = $screens; adapters = $adapters } | ConvertTo-Json -Compress -Depth 4
)PS");

// The installed printers, each flagged when it is the default.
const std::string PRINTERS_SCRIPT = script("pelbo:printers", R"PS(
$default = ''
try {
  $default = [string](Get-CimInstance -ClassName Win32_Printer -Filter 'Default = TRUE' | Select-Object -First 1).Name
} catch { $default = '' }
$printers = @(Get-Printer | ForEach-Object {
  [ordered]@{ name = [string]$_.Name; 'default' = ($default -ne '' -and [string]$_.Name -eq $default);
              status = [string]$_.PrinterStatus; driver = [string]$_.DriverName } })
[ordered]@{ printers = $printers } | ConvertTo-Json -Compress -Depth 4
)PS");

// Makes the installed printer of exactly the given name the default.
const std::string SET_DEFAULT_SCRIPT = script("pelbo:set-default-printer", R"PS(
$name = [string]$env:PELBO_PRINTER
$printer = Get-CimInstance -ClassName Win32_Printer | Where-Object { [string]$_.Name -ceq $name } | Select-Object -First 1
if (-not $printer) { throw 'That printer is not installed.' }
$answer = Invoke-CimMethod -InputObject $printer -MethodName SetDefaultPrinter
if ($answer.ReturnValue -ne 0) { throw ('Windows refused (code ' + $answer.ReturnValue + ').') }
'ok'
)PS");

// Hands the file to its program's print verb: PrintTo with the printer's
// name when one is given, else Print (the default printer).
const std::string PRINT_SCRIPT = script("pelbo:print-file", R"PS(
$path = [string]$env:PELBO_PATH
$printer = [string]$env:PELBO_PRINTER
if (-not (Test-Path -LiteralPath $path -PathType Leaf)) { throw 'The file is gone.' }
$start = New-Object System.Diagnostics.ProcessStartInfo
$start.FileName = $path
$start.UseShellExecute = $true
$start.WindowStyle = [System.Diagnostics.ProcessWindowStyle]::Hidden
if ($printer) {
  $quote = [string][char]34
  $start.Verb = 'PrintTo'
  $start.Arguments = $quote + $printer + $quote
} else {
  $start.Verb = 'Print'
}
[System.Diagnostics.Process]::Start($start) | Out-Null
'ok'
)PS");

}  // namespace pelbo::system_controls
