// Whether the session is locked, from what Windows tells: the input desktop
// and the session's lock flag. Pure functions over those records.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace pelbo::platform::win32 {

// The lock flag of a session's WTSSessionInfoEx record: true locked, false
// unlocked, none unknown. Windows 7 gives the two values the other way round.
std::optional<bool> session_flag_locked(LONG session_flags, bool windows7);

// `input_desktop`: the input desktop's name, none when it could not be
// opened; `flag_locked`: the session's lock flag, none when not read.
// The user's "Default" desktop takes input: unlocked. Another one (the
// log-on or screen-saver desktop) means locked. A desktop that cannot be
// opened is only the secure desktop's sign, which a consent prompt shows as
// well, so the lock flag decides; without it the state is unknown.
std::optional<bool> session_lock_state(const std::optional<std::wstring>& input_desktop,
                                       std::optional<bool> flag_locked);

}  // namespace pelbo::platform::win32
