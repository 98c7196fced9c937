// The Storage section's widgets: the disks, clean-up and biggest-folder
// cards, rebuilt only when their signature changes.
#include "app_window/app.h"
#include "app_window/fitting.h"
#include "app_window/pages/raster.h"
#include "app_window/scroll.h"
#include "app_window/server/server_system_storage.h"
#include "app_window/widget_kit.h"
#include "tk/draw.h"
#include "tk/interp.h"

namespace pelbo {

using tk::list;

namespace {
// Folder bars are drawn this many times larger and reduced, for smooth ends.
constexpr int SS = 3;
}  // namespace

StorageSection::StorageSection(SystemTab& s) : SystemSection(s), model(s.model) {}

StorageSection::~StorageSection() {
  try {
    for (const auto& photo : photos_) sys.page.tk.call({"image", "delete", photo});
  } catch (const std::exception&) {
    // The interpreter went first: its images went with it.
  }
}

std::string StorageSection::build(const std::string& parent) {
  ServerPage& page = sys.page;
  tk::Interp& tk = page.tk;
  WidgetKit& kit = *sys.app.kit;
  auto [area, inner] = page.scroll_tab(parent);
  scroll_ = std::move(area);
  frame = scroll_->path;
  tk.call({"grid", "columnconfigure", inner, 0, "-weight", 1});
  const auto disk_card = sys.section_card(inner, 0, "Disks", "disk");
  disks_note = page.label(disk_card.slot, "", kit.fonts(11), DIM);
  tk.call({"pack", disks_note, "-side", "right"});
  disks = disk_card.body;
  tk.call({"grid", "columnconfigure", disks, 0, "-weight", 0});
  tk.call({"grid", "columnconfigure", disks, 1, "-weight", 1, "-minsize", kit.px(60)});

  const std::string clean_body = sys.section_card(inner, 1, "Clean up", "delete").body;
  cleanups = kit.style.child(clean_body, "rows");
  tk.call({"frame", cleanups, "-background", CARD, "-borderwidth", 0});
  tk.call({"pack", cleanups, "-side", "top", "-fill", "x"});
  tk.call({"grid", "columnconfigure", cleanups, 0, "-weight", 1});
  const std::string foot =
      page.label(clean_body,
                 "Docker cleanup never removes volumes, so the data your apps keep in them stays safe. Everything "
                 "here asks before it deletes anything.",
                 kit.fonts(11), DIM);
  wrap_to_width(tk, foot, kit.px(660));
  tk.call({"pack", foot, "-side", "top", "-fill", "x", "-pady", list({kit.px(10), 0})});

  folders = sys.section_card(inner, 2, "Biggest folders", "folder", "home, /var, /opt, /usr/local").body;
  return frame;
}

namespace {

// A rounded bar of w x h device pixels on the card: the track, and the
// fill over `fraction` of it, with round ends.
RgbaImage bar_image(int w, int h, double fraction, const std::string& color) {
  Raster r(std::max(1, w) * SS, std::max(1, h) * SS, CARD);
  const double rad = h * SS / 2.0;
  auto capsule = [&](double length, const std::string& fill) {
    length = std::max(length, 2 * rad);
    r.rect(rad, 0, length - 2 * rad, h * SS, fill);
    r.disc(rad, rad, rad, fill);
    r.disc(length - rad, rad, rad, fill);
  };
  capsule(w * SS, BORDER);
  if (fraction > 0) capsule(w * SS * std::min(1.0, fraction), color);
  return r.reduce(SS);
}

}  // namespace

std::string StorageSection::round_bar(const std::string& parent, double width, double height, double fraction,
                                      const std::string& color, bool stretch) {
  tk::Interp& tk = sys.page.tk;
  WidgetKit& kit = *sys.app.kit;
  const int w = kit.px(width), h = kit.px(height);
  const std::string photo = tk::make_photo(tk, bar_image(w, h, fraction, color));
  photos_.push_back(photo);
  const std::string canvas = kit.style.child(parent, "bar");
  tk.call({"canvas", canvas, "-width", w, "-height", h, "-background", CARD, "-borderwidth", 0,
           "-highlightthickness", 0, "-takefocus", 0});
  tk.call({canvas, "create", "image", 0, 0, "-image", photo, "-anchor", "nw"});
  if (stretch) {
    // Drawn again at the width the grid gives it.
    const std::string redraw = tk.command(
        [&tk, photo, h, fraction, color](const std::vector<std::string>& a) {
          const int now = a.empty() ? 0 : std::atoi(a[0].c_str());
          if (now <= 1) return;
          tk.call({photo, "configure", "-width", now, "-height", h});
          tk::put_photo(tk, photo, bar_image(now, h, fraction, color));
        },
        canvas);
    tk.call({"bind", canvas, "<Configure>", redraw + " %w"});
  }
  return canvas;
}

void StorageSection::render_storage() {
  if (frame.empty()) return;
  ServerPage& page = sys.page;
  tk::Interp& tk = page.tk;
  WidgetKit& kit = *sys.app.kit;
  const SystemViewState& v = sys.model.views.at("storage");
  const bool ready = sys.model.ready();
  std::string sig = std::to_string(v.answers) + "|" + (v.busy && !v.data ? "1" : "0") + "|" +
                    (v.data ? "" : v.error) + "|" + (ready ? "1" : "0") + "|";
  for (const auto& k : model.cleaning) sig += k + ",";
  auto& last = sys.model.sys_sigs["storage"];
  if (last == sig) return;
  last = sig;
  page.clear(disks);
  page.clear(cleanups);
  page.clear(folders);
  clean_buttons.clear();
  for (const auto& photo : photos_) tk.call({"image", "delete", photo});
  photos_.clear();
  auto say = [&](const std::string& box, const std::string& words, const std::string& color, int span) {
    const std::string l = page.label(box, words, kit.fonts(12), color);
    tk.call({l, "configure", "-wraplength", kit.px(640)});
    tk.call({"grid", l, "-row", 99, "-column", 0, "-columnspan", span, "-sticky", "w"});
  };

  if (!v.data) {
    const bool failed = !v.error.empty() && !v.busy;
    const std::string words = v.busy ? "Measuring disks and folders… (about 20 seconds)"
                              : !v.error.empty() ? v.error
                                                 : "Not checked yet.";
    for (const auto& box : {disks, cleanups, folders}) say(box, words, failed ? SOFT_RED : MUTED, 4);
    page.put(disks_note, {{"-text", ""}});
    return;
  }
  const Json& data = *v.data;

  // Disks and swap.
  bool swap_none = false;
  const auto meters = storage_meters(data, swap_none);
  int row = 0;
  for (const auto& m : meters) {
    const std::string title = kit.style.child(disks, "t");
    tk.call({"frame", title, "-background", CARD, "-borderwidth", 0});
    const std::string name = page.label(title, m.title, kit.fonts.s(12), TEXT);
    tk.call({"pack", name, "-side", "top", "-anchor", "w"});
    if (!m.sub.empty()) {
      const std::string sub = page.label(title, m.sub, kit.fonts(10), DIM);
      tk.call({"pack", sub, "-side", "top", "-anchor", "w"});
    }
    tk.call({"grid", title, "-row", row, "-column", 0, "-sticky", "w", "-padx", list({0, kit.px(12)}), "-pady",
             kit.px(4)});
    const std::string bar = round_bar(disks, 60, 8, m.fraction, m.color, true);
    tk.call({"grid", bar, "-row", row, "-column", 1, "-sticky", "ew"});
    const std::string pct = page.label(disks, m.percent, kit.fonts.s(12), m.percent_color);
    tk.call({pct, "configure", "-width", 5, "-anchor", "e"});
    tk.call({"grid", pct, "-row", row, "-column", 2, "-sticky", "e", "-padx", list({kit.px(10), 0})});
    const std::string detail = page.label(disks, m.detail, kit.fonts(11), DIM);
    tk.call({"grid", detail, "-row", row, "-column", 3, "-sticky", "w", "-padx", list({kit.px(10), 0})});
    ++row;
  }
  if (swap_none) {
    const std::string l = page.label(disks, "Swap · none set up", kit.fonts(12), MUTED);
    tk.call({"grid", l, "-row", row++, "-column", 0, "-columnspan", 4, "-sticky", "w", "-pady", kit.px(4)});
  }
  if (meters.empty() && !swap_none) say(disks, "The server didn't report any disks.", MUTED, 4);
  std::string note;
  if (const Json& mounts = member(data, "mounts"); mounts.is_array()) {
    for (const Json& m : mounts) {
      if (m.is_object() && text(member(m, "mount")) == "/") {
        note = "/ has " + fmt_gb(member(m, "free_gb")) + " free";
        break;
      }
    }
  }
  page.put(disks_note, {{"-text", note}});

  // Clean-up rows.
  const auto keys = cleanup_keys(data);
  row = 0;
  for (const auto& key : keys) {
    const auto [size, worth] = cleanable_text(member(member(data, "cleanable"), key));
    const bool busy = model.cleaning.count(key) > 0;
    const std::string left = kit.style.child(cleanups, "c");
    tk.call({"frame", left, "-background", CARD, "-borderwidth", 0});
    const std::string name = page.label(left, cleanup_label(data, key), kit.fonts.s(12), TEXT);
    tk.call({"pack", name, "-side", "top", "-anchor", "w"});
    const std::string sub = page.label(left, size, kit.fonts(11), worth ? SOFT : DIM);
    tk.call({sub, "configure", "-wraplength", kit.px(520)});
    tk.call({"pack", sub, "-side", "top", "-anchor", "w"});
    tk.call({"grid", left, "-row", row, "-column", 0, "-sticky", "w", "-pady", kit.px(5)});
    tk::Button b = kit.button(cleanups, busy ? "Cleaning…" : "Clean", [this, key] { model.clean(key); },
                              {.icon = "delete", .height = 28, .font_size = 11});
    b.set_enabled(!busy && worth && ready);
    tk.call({"grid", b.path, "-row", row, "-column", 1, "-sticky", "e", "-padx", list({kit.px(12), 0})});
    clean_buttons.push_back(b);
    ++row;
  }
  if (keys.empty()) say(cleanups, "Nothing to clean up was reported.", MUTED, 2);

  // Biggest folders.
  const auto folder_rows = biggest_rows(data);
  row = 0;
  for (const auto& [path, fraction, size] : folder_rows) {
    const std::string p = page.label(folders, path, kit.fonts.m(11), SOFT);
    tk.call({"grid", p, "-row", row, "-column", 0, "-sticky", "w", "-pady", kit.px(3)});
    const std::string bar = round_bar(folders, 120, 6, fraction, SKY, false);
    tk.call({"grid", bar, "-row", row, "-column", 1, "-padx", list({kit.px(12), 0})});
    const std::string s = page.label(folders, size, kit.fonts.s(12), TEXT);
    tk.call({s, "configure", "-width", 8, "-anchor", "e"});
    tk.call({"grid", s, "-row", row, "-column", 2, "-sticky", "e", "-padx", list({kit.px(12), 0})});
    ++row;
  }
  if (folder_rows.empty()) say(folders, "No folder sizes were reported.", MUTED, 3);
}

}  // namespace pelbo
