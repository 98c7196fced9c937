// Folders of the bridge's tests: a data folder of their own, and the
// settings' browser folders, each put back when the test ends.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "config.h"
#include "support/temp_dir.h"

namespace pelbo::testing {

struct ScopedDataFolder {
  TempDir dir;
  ProgramPaths saved = program_paths();
  ScopedDataFolder() {
    ProgramPaths paths = saved;
    paths.data_dir = dir / "data";
    set_program_paths(paths);
  }
  ~ScopedDataFolder() { set_program_paths(saved); }
};

// PROGRAMFILES, PROGRAMFILES(X86) and LOCALAPPDATA as given; the others empty.
struct ScopedBrowserFolders {
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  explicit ScopedBrowserFolders(const std::map<std::string, std::string>& values) {
    for (const char* key : {"PROGRAMFILES", "PROGRAMFILES(X86)", "LOCALAPPDATA"}) {
      saved.emplace_back(key, config::config().env(key));
      auto it = values.find(key);
      config::config().set_env(key, it == values.end() ? "" : it->second);
    }
  }
  ~ScopedBrowserFolders() {
    for (const auto& [key, value] : saved) config::config().set_env(key, value.value_or(""));
  }
};

}  // namespace pelbo::testing
