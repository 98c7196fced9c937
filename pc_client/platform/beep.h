// A short tone from the PC: Windows' system beep; nothing on Linux, where
// there is no such tone.
#pragma once

namespace pelbo::platform {

// Sounds `hz` for `ms` milliseconds and returns when it has ended; false
// when the system has no tone to give.
bool beep(int hz, int ms);

}  // namespace pelbo::platform
