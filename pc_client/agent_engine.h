// The hub engine joined to the rest of the agent: the executor runs its
// actions, the telemetry collector fills its heartbeats, the power-event
// window tells it about sleep and sign-out.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>

#include "client.h"
#include "config.h"
#include "executor.h"

namespace pelbo {

// The engine's power-event service: the system's sleep, wake and sign-out
// signals reach the engine in `node` (when it is set).
std::function<bool()> power_events_service(std::shared_ptr<std::atomic<PCClientNode*>> node);

// The services of one engine. `node` is filled in once the engine exists,
// so that the power signals can reach it. The engine keeps `executor` and
// the process-wide collector for its readers.
EngineServices agent_engine_services(std::shared_ptr<LocalExecutor> executor,
                                     std::shared_ptr<std::atomic<PCClientNode*>> node);

// The agent's engine: its own executor, whose pop-ups go to the callbacks'
// notifier (HUD toasts without one), and the services above. The power
// signals reach it for as long as it lives.
std::shared_ptr<PCClientNode> make_agent_node(EngineCallbacks callbacks, EngineOptions options = {});

// Console mode: the engine on this thread, without callbacks (its lines go
// to the console and its pop-ups are HUD toasts), until it ends or `stop`
// is requested.
void run_console_engine(const config::Settings& settings, std::stop_token stop);

}  // namespace pelbo
