// Where applications are found and how they are opened. Windows: the App
// Paths registry keys, the Start-menu shortcut folders, PowerShell's
// Get-StartApps list and the shell's open operation. Linux: PATH, the XDG
// applications folders with their .desktop entries, and xdg-open.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pelbo::platform {

struct StartAppsRead {
  bool ok = false;
  // On success: a JSON list of objects (or one object) with the text fields
  // "Name" and "AppID", as Get-StartApps gives them.
  std::string json;
  std::string error;  // why the list could not be read
};

class AppCatalog {
 public:
  virtual ~AppCatalog() = default;
  // %NAME% parts replaced by the environment's values (unknown names stay).
  virtual std::string expand_environment(const std::string& text) = 0;
  virtual bool is_file(const std::string& path) = 0;
  // The registered program for the first of `forms` that names an existing
  // file (Windows: App Paths of the user's hive, then the machine's, each
  // form in turn; Linux: PATH). Empty when none does.
  virtual std::string find_registered_app(const std::vector<std::string>& forms) = 0;
  // The shortcut folders, in search order, and the shortcut files' ending.
  virtual std::vector<std::string> shortcut_folders() = 0;
  virtual std::string shortcut_suffix() = 0;
  // The Start-menu app list; reading it may take up to 10 s.
  virtual StartAppsRead read_start_apps() = 0;
  // The shell's open operation on a link, file, shortcut or
  // "shell:AppsFolder\<AppID>"; false with `error` set when it failed.
  virtual bool shell_open(const std::string& target, std::string& error) = 0;
};

AppCatalog& app_catalog();
void set_app_catalog(std::shared_ptr<AppCatalog> backend);

}  // namespace pelbo::platform
