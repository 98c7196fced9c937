// Top-level windows and dialogs need Wine's X display. Without one a test
// skips with a message, except where everything must run (CI), where it fails.
#pragma once

#include "support/require.h"

#define REQUIRE_WINE_DISPLAY() PELBO_REQUIRE_DISPLAY()

#include <windows.h>

// Dispatches this thread's messages until `done` or `ms` milliseconds pass.
template <class F>
bool pump_messages_until(F done, DWORD ms) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (GetTickCount() - start > ms) return false;
    Sleep(10);
  }
}
