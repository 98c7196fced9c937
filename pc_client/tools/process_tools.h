// Closing applications by a spoken name ("chrome", "calculator").
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/processes.h"

namespace pelbo::tools {

// Spoken name (lower case) to the image names that belong to it.
extern const std::map<std::string, std::vector<std::string>> PROCESS_MAP;

// Process names that are never ended, compared in lower case.
extern const std::vector<std::string> PROTECTED_PROCESSES;

// True when `process` belongs to the spoken `target`: an alias's or the
// name's stem (without ".exe", at least 3 characters) is part of the
// process's stem.
bool process_matches(const std::string& target, const std::string& process_name);

// True for processes this tool must leave alone: this program, Explorer, the
// system's own processes and PROTECTED_PROCESSES.
bool is_protected_process(const platform::ProcessEntry& entry, const platform::ProcessEntry& own);

// Ends every process that belongs to the spoken name: `target`,
// `killed_processes` and `message`; or `success` false with a `message`.
Json close_app(const std::string& target, bool force = false);

}  // namespace pelbo::tools
