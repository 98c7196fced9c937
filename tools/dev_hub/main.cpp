// A small hub for trying the agent by hand: it accepts the agent's device
// socket, prints its connection, heartbeats and replies, and sends each line
// typed on standard input (one JSON object) to the agent as a frame. It also
// answers the sign-in window's account and pairing paths for one account
// (printed at start), and prints the code it would have mailed, so a person
// can sign in by hand; a pairing is approved after two polls.
//
//   dev_hub [--port N] [--quiet-heartbeats] [--scene NAME|FILE]
//
// A line with an "action" and no "req_id" gets a req_id of its own, so
//   {"action": "get_pc_status"}
// runs that action on the PC. A scene (a file of the pages' tests, by its
// name in tests/pages/scenes or by path) sends its frames to the PC each
// time it connects; the line ":scene NAME|FILE" sends one now. A scene's
// telemetry records stay with the tests: the PC sends its own.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "support/account_hub.h"
#include "support/test_hub.h"

using pelbo::Json;

namespace {

std::string masked(const std::string& target) {
  // The connect address carries the device key; show it masked.
  size_t at = target.find("token=");
  if (at == std::string::npos) return target;
  size_t end = target.find('&', at);
  return target.substr(0, at) + "token=***" + (end == std::string::npos ? "" : target.substr(end));
}

// A scene by path, or by its name among the pages' scene files; none when
// it cannot be read.
std::optional<Json> read_scene(const std::string& name) {
  std::filesystem::path file = name;
  if (!std::filesystem::exists(file)) file = std::filesystem::path(PELBO_SCENE_DIR) / (name + ".json");
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto scene = pelbo::parse_json(text.str());
  if (!in || !scene || !scene->is_object()) return std::nullopt;
  return scene;
}

// The scenes name this PC "pc_my_pc"; the connected PC's own id takes its
// place, so that the scene's records are about that PC.
void own_id(Json& j, const std::string& id) {
  if (j.is_string() && j.get<std::string>() == "pc_my_pc") j = id;
  if (j.is_structured())
    for (auto& child : j) own_id(child, id);
}

std::string query_value(const std::string& target, const std::string& key) {
  size_t at = target.find(key + "=");
  if (at == std::string::npos) return {};
  at += key.size() + 1;
  return target.substr(at, target.find('&', at) - at);
}

void play_scene(pelbo::testing::TestHub& hub, const Json& scene) {
  int sent = 0;
  for (const auto& frame : scene.value("frames", Json::array()))
    if (hub.send(frame)) ++sent;
  pelbo::console_print("[hub] scene: sent " + std::to_string(sent) + " frames");
}

}  // namespace

int main(int argc, char** argv) {
  pelbo::testing::HubOptions options;
  options.port = 8000;
  bool quiet = false;
  std::optional<Json> scene;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      options.port = std::atoi(argv[++i]);
    } else if (arg == "--quiet-heartbeats") {
      quiet = true;
    } else if (arg == "--scene" && i + 1 < argc) {
      scene = read_scene(argv[++i]);
      if (!scene) {
        std::cerr << "No readable scene: " << argv[i] << "\n";
        return 2;
      }
    } else {
      std::cerr << "usage: dev_hub [--port N] [--quiet-heartbeats] [--scene NAME|FILE]\n";
      return 2;
    }
  }
  pelbo::testing::TestHub hub(options);
  std::atomic<int> next_req{1};
  hub.on_session([&](bool up, const std::string& target) {
    pelbo::console_print(std::string(up ? "[hub] PC connected: " : "[hub] PC disconnected: ") + masked(target));
    // The scene follows from a thread of its own, once the session is open.
    if (up && scene && target.find("/ws/devices") != std::string::npos)
      std::thread([&hub, frames = *scene, id = query_value(target, "device_id")]() mutable {
        if (!id.empty()) own_id(frames, id);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        play_scene(hub, frames);
      }).detach();
  });
  hub.on_frame([&](const Json& frame) {
    std::string type = pelbo::text(pelbo::member(frame, "type"));
    if (type == "heartbeat") {
      if (!quiet) pelbo::console_print("[hub] heartbeat " + pelbo::dump_json(pelbo::member(frame, "telemetry")));
    } else if (type.empty() && frame.contains("req_id")) {
      pelbo::console_print("[hub] reply " + pelbo::text(frame["req_id"]) + ": " + pelbo::dump_json(frame["result"]));
    } else if (type == "send_to_device") {
      pelbo::console_print("[hub] request " + pelbo::dump_json(frame));
      Json result = frame.contains("action")
                        ? Json{{"success", false}, {"error", "The dev hub has no other devices."}}
                        : Json{{"success", true}, {"reply", "The dev hub heard: " + pelbo::text(frame["payload"]["query"])}};
      hub.send(Json{{"type", "command_result"}, {"request_id", frame["request_id"]}, {"result", result}});
    } else {
      pelbo::console_print("[hub] " + (type.empty() ? std::string("frame") : type) + " " + pelbo::dump_json(frame));
    }
  });
  const pelbo::testing::AccountHub::Setup account_setup;
  pelbo::testing::AccountHub account(account_setup);
  auto answer_account = account.handler(hub.http_url());
  hub.set_rest_handler([answer_account, account_setup](const pelbo::testing::RecordedRequest& request) {
    pelbo::testing::RestAnswer answer = answer_account(request);
    const std::string path = request.target.substr(0, request.target.find('?'));
    std::string line = "[hub] " + request.method + " " + path + " -> " + std::to_string(answer.status);
    if (answer.status == 200 && (path == "/api/v1/auth/login" || path == "/api/v1/auth/register" ||
                                 path == "/api/v1/auth/password-reset")) {
      const Json body = pelbo::parse_json(request.body).value_or(Json::object());
      line += "; mailed the code " + account_setup.code + " to " + pelbo::text(pelbo::member(body, "email"));
    }
    pelbo::console_print(line);
    return answer;
  });
  pelbo::console_print("[hub] listening on " + hub.ws_url() + " (sign-in at " + hub.http_url() + ")");
  pelbo::console_print("[hub] the account: " + account_setup.email + " with the password \"" +
                       account_setup.password + "\"");
  pelbo::console_print("[hub] type one JSON object per line, e.g. {\"action\": \"get_pc_status\"}");
  std::string line;
  while (std::getline(std::cin, line)) {
    line = pelbo::trim(line);
    if (line.empty()) continue;
    if (line.rfind(":scene ", 0) == 0) {
      if (auto named = read_scene(pelbo::trim(line.substr(7))))
        play_scene(hub, *named);
      else
        pelbo::console_print("[hub] no readable scene: " + line.substr(7));
      continue;
    }
    auto frame = pelbo::parse_json(line);
    if (!frame || !frame->is_object()) {
      pelbo::console_print("[hub] not a JSON object: " + line);
      continue;
    }
    if (frame->contains("action") && !frame->contains("req_id")) (*frame)["req_id"] = "dev" + std::to_string(next_req++);
    if (!hub.send(*frame)) pelbo::console_print("[hub] no PC is connected");
  }
  return 0;
}
