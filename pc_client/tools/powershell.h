// Windows PowerShell for the tools' short fixed scripts. Values reach a
// script through environment variables, never through its text.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/process.h"

namespace pelbo::tools {

// The System32 folder under the system root: the SystemRoot variable, or
// "C:\Windows" when it is unset or empty.
std::filesystem::path system32_folder();

// powershell.exe in the system folder's WindowsPowerShell\v1.0 when it is
// there, else "powershell.exe" looked up on PATH.
std::string powershell_program();

// Runs PowerShell with `flags` (such as "-NoProfile") and then "-Command"
// and the fixed `script`, with `env` set, waiting at most `timeout_sec`.
ProcessResult run_powershell(const std::vector<std::string>& flags, const std::string& script,
                             const std::map<std::string, std::string>& env, double timeout_sec);

}  // namespace pelbo::tools
