// The agent's icon in the system's notification area, with its tooltip and
// its menu.
//
// Windows: Shell_NotifyIconW, owned by a hidden top-level window on the
// thread "pelbo-tray" (a top-level window, so that it hears the taskbar
// being made again and adds the icon anew).
// Linux: a StatusNotifierItem with its menu (com.canonical.dbusmenu) on the
// session D-Bus, registered with the desktop's org.kde.StatusNotifierWatcher;
// the bus loop runs on "pelbo-tray". Without a session bus or a watcher
// there is no tray.
//
// Every callback of an item runs on "pelbo-tray". The setters may be called
// from any thread, the tray thread included; they never wait for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelbo::platform {

// One picture of the icon: 8-bit RGBA, straight alpha, rows top to bottom.
struct TrayPixmap {
  int size = 0;  // width and height
  std::vector<std::uint8_t> rgba;
};

// The icon's image at a few sizes; a backend takes the size it needs, or the
// nearest larger one.
using TrayImage = std::vector<TrayPixmap>;

struct TrayMenuItem {
  std::string text;
  bool separator = false;
  bool enabled = true;
  bool checkable = false;
  bool checked = false;
  bool is_default = false;  // also run by a left click on the icon
  std::function<void()> on_choice;
};
using TrayMenu = std::vector<TrayMenuItem>;

struct TrayContent {
  std::string id;  // the icon's name toward the system
  std::string title;
  TrayImage image;
  std::string tooltip;
  TrayMenu menu;
};

class TrayBackend {
 public:
  virtual ~TrayBackend() = default;

  // Whether this system has a notification area that the icon can reach.
  virtual bool available() = 0;
  // Shows the icon with `content` and starts "pelbo-tray"; false when the
  // icon could not be made. Once only.
  virtual bool start(TrayContent content) = 0;
  // True while the tray thread lives.
  virtual bool running() const = 0;
  virtual void set_image(TrayImage image) = 0;
  virtual void set_tooltip(std::string tooltip) = 0;
  virtual void set_menu(TrayMenu menu) = 0;
  // Removes the icon and waits up to `timeout_sec` for the tray thread (not
  // when called on it). Harmless before start and when called again.
  virtual void stop(double timeout_sec) = 0;
};

// The system's backend.
std::unique_ptr<TrayBackend> make_tray_backend();

}  // namespace pelbo::platform
