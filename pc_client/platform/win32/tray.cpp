// The tray icon on Windows: Shell_NotifyIconW, owned by a hidden top-level
// window with its own message loop on "pelbo-tray". A message-only window
// would not hear "TaskbarCreated", after which the icon must be added anew.
// Other threads hand their changes over with a posted message.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "base/log.h"
#include "base/thread.h"
#include "platform/tray.h"
#include "platform/win32/tray_win32.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_util.h"

namespace pelbo::platform {

namespace {

constexpr UINT CHANGES_MESSAGE = WM_APP + 2;
constexpr UINT ICON_ID = 1;

std::mutex observer_mutex;
std::function<void(DWORD, bool)> notify_observer;

bool notify(DWORD message, NOTIFYICONDATAW& data) {
  bool ok = Shell_NotifyIconW(message, &data) != FALSE;
  std::lock_guard lock(observer_mutex);
  if (notify_observer) notify_observer(message, ok);
  return ok;
}

void copy_tip(const std::string& tip, wchar_t (&out)[128]) {
  std::wstring wide = tray_tip_text(tip);
  std::memcpy(out, wide.data(), wide.size() * sizeof(wchar_t));
  out[wide.size()] = 0;
}

// The picture for a side of `size` pixels: that size, else the nearest larger,
// else the largest.
const TrayPixmap* pick(const TrayImage& image, int size) {
  const TrayPixmap* best = nullptr;
  for (const auto& p : image) {
    if (p.rgba.size() != size_t(p.size) * size_t(p.size) * 4) continue;
    if (!best) {
      best = &p;
      continue;
    }
    bool p_fits = p.size >= size, best_fits = best->size >= size;
    if ((p_fits && (!best_fits || p.size < best->size)) || (!p_fits && !best_fits && p.size > best->size)) best = &p;
  }
  return best;
}
// The answer points into the image, so a temporary image is refused.
const TrayPixmap* pick(const TrayImage&& image, int size) = delete;

// A 32-bit icon with its alpha from the picture.
HICON make_icon(const TrayImage& image) {
  int size = GetSystemMetrics(SM_CXSMICON);
  if (size <= 0) size = 16;
  const TrayPixmap* p = pick(image, size);
  if (!p) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = p->size;
  header.bV5Height = -p->size;  // rows top to bottom
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC dc = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, dc);
  if (!color || !bits) {
    if (color) DeleteObject(color);
    return nullptr;
  }
  auto* out = static_cast<std::uint8_t*>(bits);
  for (size_t i = 0; i + 3 < p->rgba.size(); i += 4) {
    out[i] = p->rgba[i + 2];  // B, G, R, A
    out[i + 1] = p->rgba[i + 1];
    out[i + 2] = p->rgba[i];
    out[i + 3] = p->rgba[i + 3];
  }
  HBITMAP mask = CreateBitmap(p->size, p->size, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = color;
  HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
  DeleteObject(color);
  if (mask) DeleteObject(mask);
  return icon;
}

struct Changes {
  std::optional<TrayImage> image;
  std::optional<std::string> tooltip;
  std::optional<TrayMenu> menu;
};

struct Tray {
  // Owned by the tray thread.
  TrayContent content;
  HICON icon = nullptr;
  UINT taskbar_created = 0;

  std::atomic<HWND> hwnd{nullptr};
  std::mutex mutex;
  std::condition_variable cv;
  Changes pending;
  bool ready = false;
  bool ended = false;
  bool stop_asked = false;
  DWORD thread_id = 0;
};

NOTIFYICONDATAW icon_data(const Tray& tray, HWND hwnd, UINT flags) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = hwnd;
  data.uID = ICON_ID;
  data.uFlags = flags;
  data.uCallbackMessage = TRAY_CALLBACK_MESSAGE;
  data.hIcon = tray.icon;
  copy_tip(tray.content.tooltip, data.szTip);
  return data;
}

bool add_icon(const Tray& tray, HWND hwnd) {
  NOTIFYICONDATAW data = icon_data(tray, hwnd, NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  if (!notify(NIM_ADD, data)) return false;
  data.uVersion = NOTIFYICON_VERSION_4;
  notify(NIM_SETVERSION, data);
  return true;
}

void run_choice(const Tray& tray, size_t index) {
  if (index >= tray.content.menu.size()) return;  // not an item of the current menu
  const TrayMenuItem& item = tray.content.menu[index];
  if (item.separator || !item.enabled || !item.on_choice) return;
  try {
    item.on_choice();
  } catch (...) {
    log_line("[-] Tray: a menu handler failed");
  }
}

void run_default(const Tray& tray) {
  for (size_t i = 0; i < tray.content.menu.size(); ++i)
    if (tray.content.menu[i].is_default) return run_choice(tray, i);
}

void show_menu(Tray& tray, HWND hwnd, int x, int y) {
  HMENU menu = build_tray_menu(tray.content.menu);
  if (!menu) return;
  // The menu closes when the user clicks elsewhere only if its window is in
  // front; the posted message lets the next click reach the taskbar.
  SetForegroundWindow(hwnd);
  TrackPopupMenuEx(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, x, y, hwnd, nullptr);
  PostMessageW(hwnd, WM_NULL, 0, 0);
  DestroyMenu(menu);
}

void apply_changes(Tray& tray, HWND hwnd) {
  Changes changes;
  {
    std::lock_guard lock(tray.mutex);
    std::swap(changes, tray.pending);
  }
  UINT flags = 0;
  if (changes.image) {
    tray.content.image = std::move(*changes.image);
    if (HICON icon = make_icon(tray.content.image)) {
      if (tray.icon) DestroyIcon(tray.icon);
      tray.icon = icon;
      flags |= NIF_ICON;
    }
  }
  if (changes.tooltip) {
    tray.content.tooltip = std::move(*changes.tooltip);
    flags |= NIF_TIP | NIF_SHOWTIP;
  }
  if (changes.menu) tray.content.menu = std::move(*changes.menu);
  if (flags) {
    NOTIFYICONDATAW data = icon_data(tray, hwnd, flags);
    notify(NIM_MODIFY, data);
  }
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* tray = reinterpret_cast<Tray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!tray) return DefWindowProcW(hwnd, msg, wparam, lparam);
  if (tray->taskbar_created && msg == tray->taskbar_created) {
    // The taskbar was made anew, and our icon went with the old one. Where
    // the system kept it after all, adding fails and the icon is brought up
    // to date instead.
    if (!add_icon(*tray, hwnd)) {
      NOTIFYICONDATAW data = icon_data(*tray, hwnd, NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
      notify(NIM_MODIFY, data);
    }
    return 0;
  }
  switch (msg) {
    case TRAY_CALLBACK_MESSAGE:
      switch (LOWORD(lparam)) {
        case NIN_SELECT:
        case NIN_KEYSELECT:
          run_default(*tray);
          break;
        case WM_CONTEXTMENU:
          show_menu(*tray, hwnd, short(LOWORD(wparam)), short(HIWORD(wparam)));
          break;
      }
      return 0;
    case WM_COMMAND:
      if (HIWORD(wparam) == 0 && LOWORD(wparam) >= 1) run_choice(*tray, size_t(LOWORD(wparam)) - 1);
      return 0;
    case CHANGES_MESSAGE:
      apply_changes(*tray, hwnd);
      return 0;
    case WM_CLOSE: {
      NOTIFYICONDATAW data = icon_data(*tray, hwnd, 0);
      notify(NIM_DELETE, data);
      DestroyWindow(hwnd);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void run_window(const std::shared_ptr<Tray>& tray) {
  win32::OwnWindowClass window_class(L"PelboTray", tray.get(), window_proc);
  tray->taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  tray->icon = make_icon(tray->content.image);
  HWND hwnd = window_class.create(L"Pelbo tray", WS_OVERLAPPED, tray.get());
  bool added = hwnd && add_icon(*tray, hwnd);
  if (hwnd && !added) {
    DestroyWindow(hwnd);
    hwnd = nullptr;
  }
  bool stop_asked;
  {
    std::lock_guard lock(tray->mutex);
    tray->hwnd = hwnd;
    tray->thread_id = GetCurrentThreadId();
    tray->ready = true;
    stop_asked = tray->stop_asked;
  }
  tray->cv.notify_all();
  if (hwnd) {
    if (stop_asked) PostMessageW(hwnd, WM_CLOSE, 0, 0);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (tray->icon) DestroyIcon(tray->icon);
  tray->icon = nullptr;
  tray->content.menu.clear();  // the handlers hold the icon's state
  window_class.unregister();
  std::lock_guard lock(tray->mutex);
  tray->hwnd = nullptr;
  tray->ended = true;
  tray->cv.notify_all();
}

class Win32Tray final : public TrayBackend {
 public:
  bool available() override { return true; }

  bool start(TrayContent content) override {
    if (tray_) return false;
    tray_ = std::make_shared<Tray>();
    tray_->content = std::move(content);
    spawn_thread("pelbo-tray", [tray = tray_] { run_window(tray); }).detach();
    std::unique_lock lock(tray_->mutex);
    tray_->cv.wait_for(lock, std::chrono::seconds(5), [&] { return tray_->ready; });
    return tray_->hwnd.load() != nullptr;
  }

  bool running() const override {
    if (!tray_) return false;
    std::lock_guard lock(tray_->mutex);
    return tray_->ready && !tray_->ended && tray_->hwnd.load();
  }

  void set_image(TrayImage image) override {
    change([&](Changes& c) { c.image = std::move(image); });
  }
  void set_tooltip(std::string tooltip) override {
    change([&](Changes& c) { c.tooltip = std::move(tooltip); });
  }
  void set_menu(TrayMenu menu) override {
    change([&](Changes& c) { c.menu = std::move(menu); });
  }

  void stop(double timeout_sec) override {
    if (!tray_) return;
    std::unique_lock lock(tray_->mutex);
    tray_->stop_asked = true;
    if (HWND hwnd = tray_->hwnd.load()) PostMessageW(hwnd, WM_CLOSE, 0, 0);
    if (tray_->thread_id == GetCurrentThreadId()) return;
    tray_->cv.wait_for(lock, std::chrono::duration<double>(timeout_sec), [&] { return tray_->ended; });
  }

  ~Win32Tray() override { stop(0); }

  HWND window() const { return tray_ ? tray_->hwnd.load() : nullptr; }

 private:
  template <class F>
  void change(F&& f) {
    if (!tray_) return;
    std::lock_guard lock(tray_->mutex);
    HWND hwnd = tray_->hwnd.load();
    if (!hwnd || tray_->ended) return;
    f(tray_->pending);
    PostMessageW(hwnd, CHANGES_MESSAGE, 0, 0);
  }

  std::shared_ptr<Tray> tray_;
};

}  // namespace

std::wstring tray_tip_text(const std::string& tip) {
  std::wstring wide = to_wide(tip);
  size_t n = wide.size() < 127 ? wide.size() : 127;
  if (n < wide.size() && n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
  wide.resize(n);
  return wide;
}

HMENU build_tray_menu(const TrayMenu& menu) {
  HMENU popup = CreatePopupMenu();
  if (!popup) return nullptr;
  for (size_t i = 0; i < menu.size(); ++i) {
    const TrayMenuItem& item = menu[i];
    UINT_PTR id = i + 1;
    if (item.separator) {
      AppendMenuW(popup, MF_SEPARATOR, id, nullptr);
      continue;
    }
    UINT flags = MF_STRING;
    if (!item.enabled) flags |= MF_GRAYED;
    if (item.checkable && item.checked) flags |= MF_CHECKED;
    // A lone "&" would underline the next letter: show it as written.
    std::wstring text;
    for (wchar_t c : to_wide(item.text)) {
      text += c;
      if (c == L'&') text += L'&';
    }
    AppendMenuW(popup, flags, id, text.c_str());
    if (item.is_default) SetMenuDefaultItem(popup, UINT(id), FALSE);
  }
  return popup;
}

HWND tray_window(TrayBackend& backend) {
  auto* tray = dynamic_cast<Win32Tray*>(&backend);
  return tray ? tray->window() : nullptr;
}

void set_tray_notify_observer(std::function<void(DWORD, bool)> observer) {
  std::lock_guard lock(observer_mutex);
  notify_observer = std::move(observer);
}

std::unique_ptr<TrayBackend> make_tray_backend() { return std::make_unique<Win32Tray>(); }

}  // namespace pelbo::platform
