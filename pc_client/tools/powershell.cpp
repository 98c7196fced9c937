#include "tools/powershell.h"

#include <system_error>

#include "base/paths.h"

namespace pelbo::tools {

std::filesystem::path system32_folder() {
  auto root = get_env("SystemRoot");
  return utf8_path(root && !root->empty() ? *root : "C:\\Windows") / "System32";
}

std::string powershell_program() {
  std::filesystem::path path = system32_folder() / "WindowsPowerShell" / "v1.0" / "powershell.exe";
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return path_utf8(path);
  return "powershell.exe";
}

ProcessResult run_powershell(const std::vector<std::string>& flags, const std::string& script,
                             const std::map<std::string, std::string>& env, double timeout_sec) {
  ProcessOptions options;
  options.argv.push_back(powershell_program());
  options.argv.insert(options.argv.end(), flags.begin(), flags.end());
  options.argv.push_back("-Command");
  options.argv.push_back(script);
  options.env = env;
  options.timeout_sec = timeout_sec;
  return process_runner().run(options);
}

}  // namespace pelbo::tools
