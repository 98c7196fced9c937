// What the Windows tray backend shows its tests: its hidden window, the popup
// menu it builds from a menu model, and every call it makes to the
// notification area.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/tray.h"

namespace pelbo::platform {

// The message the icon sends its window (NOTIFYICON_VERSION_4 form: the
// event in the low word of lParam).
inline constexpr UINT TRAY_CALLBACK_MESSAGE = WM_APP + 1;

// The tray's hidden window while it exists, else null.
HWND tray_window(TrayBackend& backend);

// The tooltip as the notification area holds it: at most 127 UTF-16 units,
// never ending inside a surrogate pair.
std::wstring tray_tip_text(const std::string& tip);

// The popup menu of `menu`: item i has the command id i + 1.
HMENU build_tray_menu(const TrayMenu& menu);

// Called with each Shell_NotifyIconW message (NIM_ADD, NIM_MODIFY, …) and
// whether it succeeded; null stops it. For tests.
void set_tray_notify_observer(std::function<void(DWORD message, bool ok)> observer);

}  // namespace pelbo::platform
