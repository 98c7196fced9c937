#include "tools/app_volume.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "base/text.h"
#include "platform/audio.h"

namespace pelbo {
namespace {

std::string without_exe(std::string s) { return replace_all(s, ".exe", ""); }

std::vector<std::string> names_for(const std::string& wanted) {
  if (wanted == "browser") return {"chrome", "msedge", "firefox", "brave", "opera"};
  if (wanted == "edge") return {"msedge"};
  return {wanted};
}

}  // namespace

Json app_volume(std::string_view app, std::optional<double> level, std::optional<bool> mute) {
  std::string wanted = trim(without_exe(to_lower_ascii(app)));
  auto names = names_for(wanted);
  std::optional<int> percent;
  if (level) percent = static_cast<int>(std::clamp(std::trunc(*level), 0.0, 100.0));

  std::set<std::string> changed;
  for (auto& session : platform::audio_backend().sessions()) {
    if (session->process_id() == 0) continue;
    std::string image = session->process_name();
    if (image.empty()) continue;
    std::string proc = without_exe(to_lower_ascii(image));
    bool match = std::any_of(names.begin(), names.end(),
                             [&](const std::string& n) { return !n.empty() && proc.find(n) != std::string::npos; });
    if (!match) continue;
    if (mute) session->set_muted(*mute);
    if (percent) session->set_volume(*percent / 100.0);
    changed.insert(image);
  }
  if (changed.empty()) return Json{{"success", false}, {"error", std::string(app) + " isn't playing any sound right now."}};

  std::string message = mute ? (*mute ? "Muted" : "Unmuted")
                             : (percent ? "Set to " + std::to_string(*percent) + "%:" : std::string("Set to:"));
  message += " " + join(std::vector<std::string>(changed.begin(), changed.end()), ", ");
  if (percent) message += ".";
  return Json{{"success", true}, {"apps", std::vector<std::string>(changed.begin(), changed.end())}, {"message", message}};
}

}  // namespace pelbo
