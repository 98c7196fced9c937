// What travels over an open connection: sending, sorting incoming frames,
// answering actions, the account mirror, requests and token rotation.
#include <random>

#include "base/numfmt.h"
#include "base/paths.h"
#include "base/text.h"
#include "client.h"
#include "client_impl.h"
#include "config.h"
#include "dotenv.h"
#include "platform/heap.h"
#include "protocol.h"

namespace pelbo {

using namespace engine_detail;
namespace asio = net::asio;

namespace {

// Actions answered between two returns of the heap's free memory.
constexpr int TRIM_AFTER_ACTIONS = 256;

std::string new_request_id() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char HEX[] = "0123456789abcdef";
  uint64_t bits = rng();
  std::string id;
  for (int i = 0; i < 12; ++i, bits >>= 4) id += HEX[bits & 15];
  return id;
}

// Characters that would break a `.env` line or change how it reads.
bool storable_key(const std::string& key) {
  for (unsigned char c : key) {
    if (c < 0x21 || c == 0x7f || c == '#' || c == '"' || c == '\'' || c == '=' || c == '\\' || c == '`') return false;
  }
  return true;
}

std::vector<std::pair<std::filesystem::path, bool>> default_env_files() {
  const ProgramPaths& paths = program_paths();
  std::vector<std::pair<std::filesystem::path, bool>> files;
  if (paths.packaged) files.emplace_back(paths.exe_dir / ".env", false);
  files.emplace_back(paths.package_dir / ".env", false);
  files.emplace_back(config::USER_ENV(), true);
  return files;
}


std::string duration_text(const Json& result) {
  const Json& d = member(result, "duration_sec");
  if (d.is_null()) return "?";
  if (d.is_number_float()) return shortest_float_text(d.get<double>());
  return text(d);
}

}  // namespace

awaitable<bool> PCClientNode::Impl::send(Json message) {
  if (!session || !session->open) co_return false;
  co_return co_await send_text(dump_json(message));
}

awaitable<bool> PCClientNode::Impl::send_text(std::string data) {
  if (!session || !session->open) co_return false;
  co_await send_lock->acquire();
  bool ok = false;
  auto s = session;  // whichever connection is open now
  if (s && s->open) {
    try {
      co_await s->link->write(data);
      ok = true;
    } catch (const std::exception&) {
    }
  }
  send_lock->release();
  co_return ok;
}

void PCClientNode::Impl::handle_frame(const std::string& data) {
  protocol::SortedFrame sorted = protocol::sort_frame(data, clock.wall());
  using Kind = protocol::SortedFrame::Kind;
  switch (sorted.kind) {
    case Kind::skip:
      return;
    case Kind::action:
      emit_log("[PC] Received task: " + sorted.action + " (Req: " + sorted.req_id + ")");
      asio::co_spawn(*ctx, reply_task(std::move(sorted.req_id), std::move(sorted.action), std::move(sorted.payload)),
                     asio::detached);
      return;
    case Kind::heartbeat_ack:
      if (sorted.latency_ms) {
        std::lock_guard lock(mutex);
        latency = *sorted.latency_ms;
      }
      return;
    case Kind::token_update:
      save_new_token(sorted.token);
      return;
    case Kind::command_result: {
      auto it = pending.find(sorted.request_id);
      if (it == pending.end()) return;
      auto p = it->second;
      pending.erase(it);
      p->finish(sorted.result);
      return;
    }
    case Kind::event:
      break;
  }
  apply_to_mirror(sorted.frame);
  if (cb.on_event) {
    try {
      cb.on_event(sorted.frame);
    } catch (...) {
    }
  }
}

awaitable<void> PCClientNode::Impl::reply_task(std::string req_id, std::string action, Json payload) {
  auto self = shared_from_this();
  co_await slots->acquire();
  Json result;
  auto job = [self, action, payload = std::move(payload)] {
    if (!self->svc.execute_action)
      return Json{{"success", false}, {"error", "This PC can't run hub actions in this build."}};
    return self->svc.execute_action(action, payload);
  };
  try {
    result = co_await on_pool(std::move(job));
  } catch (const std::exception& e) {
    result = Json{{"success", false}, {"error", e.what()}};
  }
  slots->release();
  ++actions_handled;
  std::string line = "[PC] " + action + (result.is_object() && succeeded(result) ? " ok" : " failed") + " in " +
                     duration_text(result) + "s";
  bool sent = co_await send_text(protocol::action_reply_text(req_id, result, device_id, clock.wall()));
  emit_log(sent ? line : line + " (reply not delivered)");
  // When nothing waits to run or to be written, what a burst held goes back
  // to the system (after this task's own state is gone).
  if (++actions_since_trim >= TRIM_AFTER_ACTIONS && slots->waiting() == 0 && send_lock->waiting() == 0) {
    actions_since_trim = 0;
    asio::post(*ctx, [] { platform::release_free_memory(); });
  }
}

void PCClientNode::Impl::apply_to_mirror(const Json& frame) {
  const std::string type = protocol::frame_type(frame);
  if (type == "snapshot") {
    const Json& list = member(frame, "devices");
    if (!list.is_null() && !list.is_array()) throw std::runtime_error("snapshot devices is not a list");
    const Json& feed = member(frame, "activity");
    if (!feed.is_null() && !feed.is_array()) throw std::runtime_error("snapshot activity is not a list");
    Json map = Json::object();
    if (list.is_array()) {
      for (const Json& d : list) {
        std::string id = text(member(d, "device_id"));
        if (!id.empty()) map[id] = d;
      }
    }
    Json entries = Json::array();
    if (feed.is_array()) {
      for (const Json& e : feed) {
        if (entries.size() >= MAX_ACTIVITY) break;
        entries.push_back(e);
      }
    }
    const Json& server = member(frame, "server");
    std::lock_guard lock(mutex);
    devices = std::make_shared<const Json>(std::move(map));
    activity = std::make_shared<const Json>(std::move(entries));
    server_info = std::make_shared<const Json>(server.is_null() ? Json::object() : server);
  } else if (type == "device_discovered" || type == "device_update" || type == "device_offline") {
    const Json& device = member(frame, "device");
    std::string id = text(device.is_object() ? member(device, "device_id") : member(frame, "device_id"));
    std::lock_guard lock(mutex);
    if (device.is_object() && !id.empty()) {
      Json map = *devices;
      map[id] = device;
      devices = std::make_shared<const Json>(std::move(map));
    } else if (type == "device_offline" && !id.empty() && devices->contains(id)) {
      Json map = *devices;
      Json& record = map[id];
      if (!record.is_object()) record = Json::object();
      record["online"] = false;
      record["status"] = "offline";
      devices = std::make_shared<const Json>(std::move(map));
    }
  } else if (type == "activity") {
    const Json& given = member(frame, "entry");
    Json entry = given.is_null() ? Json::object() : given;
    const Json& id = member(entry, "id");
    std::lock_guard lock(mutex);
    Json list = Json::array();
    list.push_back(entry);
    for (const Json& old : *activity) {
      if (list.size() >= MAX_ACTIVITY) break;
      if (member(old, "id") != id) list.push_back(old);
    }
    activity = std::make_shared<const Json>(std::move(list));
  } else if (type == "reminder_due") {
    std::string title = text(member(frame, "title"));
    std::string message = text(member(frame, "message"));
    if (title.empty()) title = "Reminder";
    std::string shown = message.empty() ? "Reminder" : message;
    notify("⏰ " + title, shown);
    if (speak_reminders && svc.speak) svc.speak(title + ": " + message);
    emit_log("[Reminder] " + message);
  } else if (type == "morning_call_due") {
    std::string message = text(member(frame, "message"));
    notify("☀️ Morning briefing", message);
  }
}

void PCClientNode::Impl::save_new_token(const std::string& given, const std::string& reason) {
  std::string key = trim(given);
  if (!config::token_present(key) || key == current_token()) return;
  if (!storable_key(key)) {
    emit_log("[!] The hub sent a new access token that cannot be stored safely; keeping the current one.");
    return;
  }
  {
    std::lock_guard lock(mutex);
    token = key;
  }
  try {
    if (opt.store_token) opt.store_token(key);
    else config::config().set_token(key);  // the settings store; the process environment keeps its start value
  } catch (...) {
  }
  auto files = opt.token_env_files ? opt.token_env_files() : default_env_files();
  for (const auto& [path, must_exist] : files) {
    std::error_code ec;
    if (path.empty() || (must_exist && !std::filesystem::exists(path, ec))) continue;
    dotenv::set_key(path, "PELBO_REMOTE_TOKEN", key);  // a file that cannot be written is skipped
  }
  emit_log("[+] " + reason + "; saved it and reconnecting.");
  do_reconnect();
}

awaitable<void> PCClientNode::Impl::make_request(HubRequest request, std::function<void(const Json&)> complete) {
  if (!session || !session->open) {
    complete(protocol::request_failure("OFFLINE"));
    co_return;
  }
  std::string id = new_request_id();
  while (pending.count(id)) id = new_request_id();
  Json message = std::move(request.message);
  message["request_id"] = id;
  auto p = std::make_shared<Pending>();
  p->wait = std::make_shared<Waiter>(ctx->get_executor());
  p->complete = std::move(complete);
  pending[id] = p;
  bool sent = co_await send(message);
  auto drop = [&] {
    auto it = pending.find(id);
    if (it != pending.end() && it->second == p) pending.erase(it);
  };
  if (!sent) {
    drop();
    p->finish(protocol::request_failure("SEND_FAILED"));
    co_return;
  }
  if (!p->done) co_await sleep_on(p->wait, request.timeout_sec);
  drop();
  p->finish(protocol::request_failure("TIMEOUT"));
}

void PCClientNode::Impl::fail_pending(const std::string& reply) {
  auto table = std::move(pending);
  pending.clear();
  for (auto& [id, p] : table) p->finish(protocol::disconnected(reply));
}

}  // namespace pelbo
