// A sheet of toasts: every kind, without and with a heard query, stacked by
// the toast manager into three columns of the sheet.
#include <atomic>
#include <memory>

#include "app_window/toast.h"
#include "gallery.h"
#include "tk/interp.h"

namespace pelbo::gallery {

namespace {

// A "screen" whose only work area is one column of the sheet.
class ColumnScreen final : public platform::ScreenSource {
 public:
  explicit ColumnScreen(platform::Rect area) : area_(area) {}
  std::vector<platform::Rect> monitors() override { return {area_}; }
  platform::Rect primary() override { return area_; }
  platform::Rect virtual_desktop() override { return area_; }
  std::optional<platform::Point> cursor_pos() override { return std::nullopt; }
  std::string grab(const platform::Rect&, RgbaImage&) override { return "not here"; }

 private:
  platform::Rect area_;
};

struct Column {
  std::unique_ptr<ColumnScreen> screen;
  std::unique_ptr<ToastManager> toasts;
};

void toasts_sheet(WidgetKit& kit, const std::string& frame) {
  tk::Interp& tk = kit.tk;
  static std::atomic<bool> closing{false};
  // The toasts outlive the sheet's frame until the grab and go with the
  // program's windows: never destroyed after the interpreter is gone.
  static auto& columns = *new std::vector<Column>;
  const int col_w = kit.px(Toast::WIDTH + 32), height = kit.px(420);
  std::string area = kit.style.child(frame, "toasts");
  tk.call({"frame", area, "-background", BG, "-width", 3 * col_w, "-height", height + kit.px(30)});
  tk.call({"pack", area, "-side", "top"});
  caption(kit, frame, "Toasts: every kind; with a heard query (middle and right)");
  struct Shown {
    const char* title;
    const char* message;
    const char* query;
    const char* kind;
  };
  const std::vector<std::vector<Shown>> stacks = {
      {{"Pelbo", "Connected to your hub.", "", "info"},
       {"Copied", "https://pelbo.example/share/3f9a", "", "success"},
       {"Couldn't open it", "The program isn't installed on this PC.", "", "error"},
       {"\u23F0 Stretch", "Time to stand up for a minute.", "", "reminder"}},
      {{"Find My Phone", "Ringing your Pixel for 20 seconds.", "", "phone"},
       {"Pelbo", "Opening the dashboard", "open my dashboard", "info"},
       {"Screenshot saved", "Pictures \u203A Screenshots \u203A desk.png", "take a screenshot", "success"},
       {"Action failed", "Spotify isn't running.", "play my focus playlist on spotify", "error"}},
      {{"Reminder set", "Tomorrow at 9:00 \u00B7 call the dentist", "remind me to call the dentist tomorrow at nine",
        "reminder"},
       {"Pixel went offline", "No heartbeat for 3 minutes.", "where is my phone", "phone"},
       {"A warning", "Unknown kinds show as info.",
        "a heard query that goes on and on past eighty characters so that it gets cut with an ellipsis at the end",
        "warning"}}};
  tk.call({"update"});
  const int left = std::stoi(tk.call({"winfo", "rootx", area}));
  const int top = std::stoi(tk.call({"winfo", "rooty", area}));
  for (std::size_t c = 0; c < stacks.size(); ++c) {
    Column col;
    col.screen = std::make_unique<ColumnScreen>(
        platform::Rect{left + static_cast<int>(c) * col_w, top, col_w, height + kit.px(16)});
    col.toasts = std::make_unique<ToastManager>(kit, area, closing, col.screen.get());
    for (const Shown& s : stacks[c]) col.toasts->show(s.title, s.message, s.query, s.kind, 600);
    columns.push_back(std::move(col));
  }
}

}  // namespace

std::vector<Sheet> toast_sheets() { return {{"08_toasts", toasts_sheet}}; }

}  // namespace pelbo::gallery
