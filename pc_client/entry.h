// The program's entry: reads the switches and decides what this launch does.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "config.h"

namespace pelbo {

// The arguments after the program name, as a set of words: order and
// repetition do not matter, and words that are not switches are ignored.
using Switches = std::set<std::string>;
Switches read_switches(const std::vector<std::string>& args);

// The seven-line console banner.
std::vector<std::string> console_banner(const config::Settings& settings);

// One launch; gives the exit code.
int pelbo_main(const std::vector<std::string>& args);

}  // namespace pelbo
