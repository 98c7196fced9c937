// Zip archives made at test time, as bytes, with libzip.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pelbo::testing {

// (member name, content) in order; names are stored as given, "../x" too.
std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace pelbo::testing
