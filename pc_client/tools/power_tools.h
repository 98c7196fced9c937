// Power commands: lock, wake or unlock with a PIN, shut down, restart,
// cancel a pending shutdown, sleep.
#pragma once

#include <optional>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "platform/input.h"
#include "platform/screen.h"

namespace pelbo::tools {

Json lock_workstation();
// Nudges the pointer and, on the lock screen, lifts the curtain and types
// the PIN. The PIN is never part of a result or a log line.
Json unlock_or_wake(const std::optional<std::string>& pin = std::nullopt, Sleeper& sleeper = real_sleeper(),
                    platform::InputDevice& input = platform::system_input(),
                    platform::ScreenSource& screen = platform::system_screen());
// `delay_sec`: a whole number of seconds, as a number or as digits.
Json shutdown_system(const Json& delay_sec = 30);
Json restart_system(const Json& delay_sec = 30);
Json cancel_shutdown();
// Answers at once; the sleep request follows on "pelbo-sleep" after 2 s.
Json sleep_system(Sleeper& sleeper = real_sleeper());

}  // namespace pelbo::tools
