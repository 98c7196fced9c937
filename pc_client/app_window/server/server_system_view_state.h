// What the System tab's section views read of a view's load state: its data
// (null without any) and the signature that decides whether a box of the
// view is rebuilt: a new answer, a change between waiting and failing while
// there is no data, or a new error while there is none.
#pragma once

#include <string>

#include "app_window/server/server_system_model.h"

namespace pelbo {

inline const Json& view_data(const SystemViewState& v) {
  static const Json none;
  return v.data ? *v.data : none;
}
// The data lives in the state: a temporary state would leave it dangling.
const Json& view_data(const SystemViewState&& v) = delete;

inline std::string view_signature(const SystemViewState& v) {
  return std::to_string(v.answers) + "|" + (v.busy && !v.data ? "1" : "0") + "|" + (v.data ? std::string() : v.error);
}

}  // namespace pelbo
