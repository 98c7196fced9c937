// Changes to the environment of the whole process. Every read and change
// (get_env in base/paths.h too; all are defined in paths.cpp) holds one
// lock, so that a change never meets a reader on another thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelbo {

// Sets the variable; none removes it.
void set_env(const std::string& key, const std::optional<std::string>& value);

#ifndef _WIN32
// Every variable as "KEY=VALUE", copied at one moment.
std::vector<std::string> environment_entries();
#endif

}  // namespace pelbo
