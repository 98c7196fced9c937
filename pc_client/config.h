// Settings: the hub address, the device key and the few core values, read
// once at start from the environment and the `.env` files.
//
// This store is the authority for every setting and every PELBO_ key that a
// `.env` file may carry. At start the keys read from files are exported to
// the process environment (before other threads run), so programs the agent
// starts inherit them; later changes (reload after sign-in, token rotation)
// update this store only.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/paths.h"

namespace pelbo::config {

inline constexpr const char* DEFAULT_SERVER_URL = "ws://127.0.0.1:8000/ws/devices";
inline constexpr double DEFAULT_HEARTBEAT_SEC = 2.0;
inline constexpr size_t MIN_TOKEN_CHARS = 20;

#ifdef _WIN32
struct KeyLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using EnvMap = std::map<std::string, std::string, KeyLess>;  // Windows keys ignore case
#else
using EnvMap = std::map<std::string, std::string>;
#endif

struct Settings {
  std::string server_url = DEFAULT_SERVER_URL;  // SERVER_URL
  std::string token;                            // TOKEN
  std::string device_name;                      // DEVICE_NAME
  std::string device_id;                        // DEVICE_ID
  double heartbeat_interval_sec = DEFAULT_HEARTBEAT_SEC;  // HEARTBEAT_INTERVAL_SEC
  bool speak_reminders = true;                  // SPEAK_REMINDERS
  std::filesystem::path user_env;               // USER_ENV
};

// "pc_" and the host name in lower case, blanks turned into "_".
std::string device_id_for(const std::string& host);
// Whether a device key counts as signed in: at least 20 characters once trimmed.
bool token_present(const std::string& token);

// The `.env` places in reading order: beside the packaged executable, the
// package folder, the project root, the data folder.
std::vector<std::filesystem::path> env_files(const ProgramPaths& paths);

class Config {
 public:
  // Reads the settings as the program does at start: `env` is the process
  // environment, `host` the computer's host name. Warnings (a heartbeat that
  // is not a number) go to `warn`.
  Config(const ProgramPaths& paths, EnvMap env, std::string host,
         std::function<void(const std::string&)> warn = {});

  Settings settings() const;
  std::string server_url() const;
  std::string token() const;

  // A key of the settings' environment (process environment plus `.env`).
  std::optional<std::string> env(const std::string& key) const;
  EnvMap env_snapshot() const;
  // The keys that the `.env` files added or changed at start, for export.
  EnvMap keys_from_files() const;

  // Reads the user file and then the package folder's file again, each
  // overriding, and refreshes TOKEN and SERVER_URL only.
  void reload();
  // The engine's token rotation and the window's sign-out assign the key.
  void set_token(const std::string& token);
  void set_env(const std::string& key, const std::string& value);

 private:
  void read_file_into(const std::filesystem::path& path, bool override_existing);

  mutable std::mutex mutex_;
  ProgramPaths paths_;
  EnvMap env_;
  EnvMap start_env_;
  Settings settings_;
};

// The process's settings: read on first use from the real environment and
// program_paths(), with the file keys exported to the process environment.
// The entry point calls it first, before any other thread starts.
Config& config();

// Shorthands for the process's settings.
inline std::string SERVER_URL() { return config().server_url(); }
inline std::string TOKEN() { return config().token(); }
inline std::string DEVICE_NAME() { return config().settings().device_name; }
inline std::string DEVICE_ID() { return config().settings().device_id; }
inline double HEARTBEAT_INTERVAL_SEC() { return config().settings().heartbeat_interval_sec; }
inline bool SPEAK_REMINDERS() { return config().settings().speak_reminders; }
inline std::filesystem::path USER_ENV() { return config().settings().user_env; }
inline void reload_config() { config().reload(); }

// The process environment as a map.
EnvMap process_environment();

}  // namespace pelbo::config
