#include "tools/powershell.h"

#include <cstdlib>
#include <filesystem>

namespace pelbo::tools {

std::string powershell_program() {
#ifdef _WIN32
  if (const char* root = std::getenv("SystemRoot")) {
    std::string path = std::string(root) + "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
#endif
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
