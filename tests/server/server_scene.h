// The server page's scene: the hub frames that make the server device known
// and online, and the hub's status answer (tests/server/scenes).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/json.h"

namespace pelbo::testing {

inline Json server_scene() {
  std::ifstream in(std::string(PELBO_TEST_SOURCE_DIR) + "/server/scenes/server_overview.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto scene = parse_json(text.str());
  EXPECT_TRUE(scene && scene->is_object()) << "no readable server scene";
  return scene ? *scene : Json::object();
}

}  // namespace pelbo::testing
