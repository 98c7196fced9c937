#include "support/engine_run.h"

#include <chrono>
#include <cstdlib>

#include "base/log.h"

namespace pelbo::testing {

EngineRun::EngineRun(const TestHub& hub, EngineServices services,
                     const std::function<void(EngineOptions&)>& adjust) {
  EngineOptions o;
  o.server_url = hub.ws_url();
  o.token = TEST_KEY;
  o.device_name = "Work Laptop";
  o.device_id = "pc_my_pc";
  o.hostname = "My PC";
  o.platform = "Windows 11";
  o.boot_time = std::optional<long long>(1700000000);
  o.heartbeat_sec = 2.0;
  o.speak_reminders = true;
  o.client_version = "3.3.0";
  o.clock = &clock;
  o.timers = &clock;
  o.resolver = [](const std::string&, const std::string&, bool) { return LookupAnswer{{"127.0.0.1"}, ""}; };
  o.hub_address_file = dir / "hub_address.json";
  o.proxy_configured = [] { return std::optional<bool>(false); };
  o.extra_ca_pem = hub.ca_pem();
  o.token_env_files = [this] {
    return std::vector<std::pair<std::filesystem::path, bool>>{{dir / "package.env", false},
                                                               {dir / "user.env", true}};
  };
  o.store_token = [](const std::string&) {};
  if (adjust) adjust(o);
  EngineCallbacks cb;
  static const bool verbose = std::getenv("PELBO_TEST_VERBOSE") != nullptr;
  cb.on_log = [this](const std::string& line) {
    if (verbose) console_print(line);
    std::lock_guard lock(mutex_);
    logs_.push_back(line);
  };
  cb.on_status = [this](const std::string& state, const std::string& detail) {
    std::lock_guard lock(mutex_);
    statuses_.emplace_back(state, detail);
  };
  cb.on_event = [this](const Json& e) {
    std::lock_guard lock(mutex_);
    events_.push_back(e);
  };
  node_ = std::make_unique<PCClientNode>(std::move(cb), std::move(o), std::move(services));
}

EngineRun::~EngineRun() {
  node_->stop();
  if (thread_.joinable()) thread_.join();
}

void EngineRun::start() {
  thread_ = std::thread([this] {
    node_->run();
    ended_ = true;
  });
}

bool EngineRun::wait_ended(double seconds) {
  return wait_for([this] { return ended_.load(); }, seconds);
}

std::vector<std::string> EngineRun::logs() const {
  std::lock_guard lock(mutex_);
  return logs_;
}

std::vector<std::pair<std::string, std::string>> EngineRun::statuses() const {
  std::lock_guard lock(mutex_);
  return statuses_;
}

std::vector<Json> EngineRun::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

bool EngineRun::wait_for(const std::function<bool()>& pred, double seconds) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polling a real thread, not test time
  }
  return true;
}

int EngineRun::count_logs(const std::string& part) const {
  int n = 0;
  for (const auto& line : logs())
    if (line.find(part) != std::string::npos) ++n;
  return n;
}

bool EngineRun::wait_log(const std::string& part, double seconds) const {
  return wait_for([&] { return count_logs(part) > 0; }, seconds);
}

std::vector<double> EngineRun::backoffs() const {
  std::vector<double> out;
  const std::string head = "[-] Reconnecting in ";
  for (const auto& line : logs())
    if (line.rfind(head, 0) == 0) out.push_back(std::stod(line.substr(head.size())));
  return out;
}

}  // namespace pelbo::testing
