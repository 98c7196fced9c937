#include "agent_engine.h"

#include <exception>
#include <mutex>

#include "base/exception_text.h"
#include "base/log.h"
#include "meeting_bridge/meeting_bridge.h"
#include "power_events.h"
#include "skills/updater_apply.h"
#include "skills/updater_watch.h"
#include "telemetry.h"

namespace pelbo {

std::function<bool()> power_events_service(std::shared_ptr<std::atomic<PCClientNode*>> node) {
  // One power-event source for the engine's life; the hooks reach whichever
  // engine is current.
  auto power = std::make_shared<std::unique_ptr<PowerEvents>>();
  auto power_mutex = std::make_shared<std::mutex>();
  return [node, power, power_mutex] {
    std::lock_guard lock(*power_mutex);
    if (!*power) {
      *power = std::make_unique<PowerEvents>(
          [node] {
            if (PCClientNode* n = node->load()) n->on_suspend();
          },
          [node] {
            if (PCClientNode* n = node->load()) n->on_resume();
          },
          [node](const std::string& kind) {
            if (PCClientNode* n = node->load()) n->on_session_end(kind);
          });
    }
    return (*power)->start();
  };
}

EngineServices agent_engine_services(std::shared_ptr<LocalExecutor> executor,
                                     std::shared_ptr<std::atomic<PCClientNode*>> node) {
  EngineServices s;
  s.executor = executor;
  s.collector = &get_collector();
  s.execute_action = [executor](const std::string& action, const Json& payload) {
    return executor->execute_action(action, payload);
  };
  s.collect_telemetry = [] { return get_collector().collect(); };
  s.collect_static_specs = [] { return collect_static_specs(true); };
  s.notice = [executor](const std::string& title, const std::string& message) {
    executor->_notify_user(title, message);
  };
  s.speak = [executor](const std::string& text) { executor->speak_text(text); };
  s.start_telemetry = [] { get_collector().start(); };
  s.start_power_events = power_events_service(std::move(node));
  s.start_update_watcher = [](auto notify, auto get_hub, auto is_running, auto log) {
    updater_skill::set_apply_handler(updater_skill::pc_update_apply);
    updater_skill::set_cleanup_handler([] { updater_skill::cleanup_leftovers(); });
    updater_skill::start_background_checks(std::move(notify), std::move(get_hub), std::move(is_running), std::move(log));
  };
  s.start_meeting_bridge = [] {
    std::string why;
    return meeting_bridge::ensure_started(&why) ? std::string() : why;
  };
  return s;
}

std::shared_ptr<PCClientNode> make_agent_node(EngineCallbacks callbacks, EngineOptions options) {
  auto executor = std::make_shared<LocalExecutor>(callbacks.notifier);
  auto current = std::make_shared<std::atomic<PCClientNode*>>(nullptr);
  EngineServices services = agent_engine_services(std::move(executor), current);
  std::shared_ptr<PCClientNode> node(
      new PCClientNode(std::move(callbacks), std::move(options), std::move(services)), [current](PCClientNode* n) {
        current->store(nullptr);  // the power signals stop reaching it first
        delete n;
      });
  current->store(node.get());
  return node;
}

void run_console_engine(const config::Settings& settings, std::stop_token stop) {
  EngineOptions options;
  options.server_url = settings.server_url;
  options.token = settings.token;
  // No callbacks: the lines go to the console, the pop-ups are HUD toasts.
  const std::shared_ptr<PCClientNode> node = make_agent_node(EngineCallbacks{}, options);
  std::stop_callback on_stop(stop, [&node] { node->stop(); });
  try {
    node->run();
  } catch (...) {
    log_line("[-] The hub engine stopped: " + exception_text());
  }
}

}  // namespace pelbo
