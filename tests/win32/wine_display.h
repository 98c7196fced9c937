// Top-level windows and dialogs need Wine's X display. Without one a test
// skips with a message, except where everything must run (CI).
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#define REQUIRE_WINE_DISPLAY()                                                           \
  do {                                                                                   \
    if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0 &&                          \
        GetEnvironmentVariableW(L"PELBO_REQUIRE_ALL", nullptr, 0) == 0)                  \
      GTEST_SKIP() << "No X display for Wine (set DISPLAY, e.g. to an Xvfb); skipping."; \
  } while (0)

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
