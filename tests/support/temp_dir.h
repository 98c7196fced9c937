// Real temporary folders for tests, and scoped environment variables.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace pelbo::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

  // Writes a file below the folder, creating its parents; returns its path.
  std::filesystem::path write(const std::string& rel, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

// Sets (or with no value, unsets) environment variables for the scope and
// restores them afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const std::string& key, std::optional<std::string> value) { set(key, std::move(value)); }
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::string& key, std::optional<std::string> value);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

std::string read_text(const std::filesystem::path& path);

}  // namespace pelbo::testing
