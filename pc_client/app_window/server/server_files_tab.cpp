#include "app_window/server/server_files_tab.h"

#include "app_window/app.h"
#include "app_window/dialogs.h"
#include "app_window/fitting.h"
#include "app_window/scroll.h"
#include "app_window/widget_kit.h"
#include "base/exception_text.h"
#include "base/paths.h"
#include "base/text.h"
#include "tk/interp.h"
#include "tools/file_relay.h"

#include <tuple>

namespace pelbo {

using tk::list;

FilesTab::FilesTab(ServerPage& page) : page_(page) {
  choose_file = [this](const std::string& title) {
    return page_.tk.call({"tk_getOpenFile", "-parent", page_.frame, "-title", title});
  };
}
FilesTab::~FilesTab() {
  if (!render_job_.empty()) page_.cancel(render_job_);
}

std::string FilesTab::build(const std::string& parent) {
  WidgetKit& kit = *page_.app->kit;
  tk::Interp& tk = page_.tk;
  const std::string frame = kit.style.child(parent, "files");
  tk.call({"frame", frame, "-background", BG, "-borderwidth", 0});
  tk::Card card = kit.card(frame);
  card_ = card.path;
  tk.call({"pack", card_, "-fill", "both", "-expand", 1, "-padx", list({kit.px(18), kit.px(18)}), "-pady",
           list({kit.px(10), kit.px(12)})});
  auto button = [&](const std::string& where, const std::string& text, const std::string& icon,
                    std::function<void()> command, const std::string& kind = "secondary") {
    ButtonOptions o;
    o.icon = icon;
    o.kind = kind;
    o.height = 28;
    o.font_size = 11;
    return kit.button(where, text, std::move(command), o);
  };
  auto row = [&](const std::string& name, int top) {
    const std::string r = kit.style.child(card_, name);
    tk.call({"frame", r, "-background", CARD, "-borderwidth", 0});
    tk.call({"pack", r, "-side", "top", "-fill", "x", "-padx", kit.px(16), "-pady", list({kit.px(top), kit.px(8)})});
    return r;
  };
  const int gap = kit.px(6);

  // The bar.
  const std::string bar = row("bar", 14);
  up_btn.emplace(button(bar, "Up", "chevron_up", [this] { files_up(); }));
  places_btn.emplace(button(bar, "Places", "folder", [this] { files_open(""); }));
  refresh_btn.emplace(button(bar, "", "refresh", [this] { files_refresh(); }));
  for (auto* b : {&*up_btn, &*places_btn, &*refresh_btn}) tk.call({"pack", b->path, "-side", "left", "-padx", list({0, gap})});
  tk::EntryLook look = WidgetKit::field_look(kit.fonts.m(12), 0, 30);
  path_field.emplace(kit.style, bar, look);
  tk.call({"pack", path_field->path, "-side", "left", "-fill", "x", "-expand", 1});
  tk.call({"bind", path_field->path, "<Return>",
           tk.command([this](auto&) { files_open(std::string(trim(path_field->get()))); }, path_field->path)});

  // The action row.
  const std::string actions = row("actions", 0);
  open_btn.emplace(button(actions, "Open", "folder", [this] { files_activate(); }));
  download_btn.emplace(button(actions, "Download", "download", [this] { files_download(); }));
  rename_btn.emplace(button(actions, "Rename", "", [this] { files_rename(); }));
  copy_btn.emplace(button(actions, "Copy to…", "copy", [this] { files_copy(); }));
  move_btn.emplace(button(actions, "Move to…", "", [this] { files_move(); }));
  zip_btn.emplace(button(actions, "Zip", "", [this] { files_zip(); }));
  unzip_btn.emplace(button(actions, "Unzip", "", [this] { files_unzip(); }));
  delete_btn.emplace(button(actions, "Delete", "delete", [this] { files_delete(); }));
  mkdir_btn.emplace(button(actions, "New folder", "folder", [this] { files_mkdir(); }));
  upload_btn.emplace(button(actions, "Upload from PC", "send", [this] { files_upload(); }, "outline"));
  // One line while it fits; in a narrower card the buttons carry on to a
  // second line, "New folder" and "Upload from PC" at its right end.
  FlowRow flow(tk, actions, gap, gap);
  for (auto* b : {&*open_btn, &*download_btn, &*rename_btn, &*copy_btn, &*move_btn, &*zip_btn, &*unzip_btn,
                  &*delete_btn})
    flow.add(b->path);
  flow.add(mkdir_btn->path, true);
  flow.add(upload_btn->path, true);

  // The hint, the list and the status line.
  hint = page_.label(card_, "", kit.fonts.s(12), AMBER);
  wrap_to_width(tk, hint, kit.px(640));
  status_label = page_.label(card_, "", kit.fonts(11), DIM);
  tk.call({"pack", status_label, "-side", "bottom", "-fill", "x", "-padx", kit.px(16), "-pady",
           list({kit.px(2), kit.px(12)})});
  const tk::Card box(kit.style, card_, {SURFACE, CARD, 10, BORDER, 1, 2});
  list_box_ = box.path;
  tk.call({"pack", list_box_, "-side", "top", "-fill", "both", "-expand", 1, "-padx", kit.px(16)});
  files_list = list_box_ + ".list";
  tk.call({"listbox", files_list, "-selectmode", "browse", "-foreground", SOFT, "-background", SURFACE, "-font",
           kit.fonts.m(12), "-selectbackground", tint(CYAN, 0.3, SURFACE), "-selectforeground", TEXT,
           "-activestyle", "none", "-exportselection", 0, "-borderwidth", 0, "-highlightthickness", 0, "-relief",
           "flat", "-height", 16});
  bar_ = std::make_unique<ThinScrollbar>(kit.style, list_box_, std::vector<std::string>{files_list, "yview"}, SURFACE,
                                         kit.scale);
  tk.call({files_list, "configure", "-yscrollcommand", bar_->set_command()});
  tk.call({"grid", files_list, "-row", 0, "-column", 0, "-sticky", "nsew", "-padx", kit.px(4), "-pady", kit.px(6)});
  tk.call({"grid", bar_->path, "-row", 0, "-column", 1, "-sticky", "ns"});
  tk.call({"grid", "rowconfigure", list_box_, 0, "-weight", 1});
  tk.call({"grid", "columnconfigure", list_box_, 0, "-weight", 1});
  auto bind = [&](const std::string& event, std::function<void()> fn) {
    tk.call({"bind", files_list, event, tk.command([fn](auto&) { fn(); }, files_list)});
  };
  bind("<<ListboxSelect>>", [this] { _files_buttons(); });
  bind("<Double-Button-1>", [this] { files_activate(); });
  bind("<Return>", [this] { files_activate(); });
  bind("<BackSpace>", [this] { files_up(); });
  bind("<Delete>", [this] { files_delete(); });
  bind("<Configure>", [this] { _files_queue_render(); });
  built_ = true;
  _files_buttons();
  return frame;
}

void FilesTab::shown() {
  if (!state.listed && ready_ && !state.busy) files_open("");
}

void FilesTab::ready(bool ready, const std::string& text) {
  ready_ = ready;
  if (!built_) return;
  page_.put_hint(hint, ready, text, list_box_);
  page_.put_button(*upload_btn, "Upload from PC", ready);
  page_.put_button(*places_btn, "Places", ready);
  page_.put_button(*refresh_btn, "", ready);
  _files_buttons();
}

bool FilesTab::files_here() const { return page_.model.tab == "Files"; }

// --- Listing -------------------------------------------------------------------

void FilesTab::files_open(const std::string& path) {
  if (!built_ || !page_.model.need_ready("Server files")) return;
  std::string status;
  const long long n = state.begin(path, status);
  _files_buttons();
  _files_status(status);
  std::weak_ptr<int> life = life_;
  page_.model.action("list_dir", Json{{"path", path}}, [this, life, n](const Json& res) {
    if (life.lock()) _files_listed(n, res);
  });
}

void FilesTab::files_refresh() { files_open(state.listed.value_or("")); }

void FilesTab::files_up() {
  if (state.at_top()) return;
  files_open(text(state.parent));
}

void FilesTab::files_activate() {
  if (state.busy) return;
  const Json* e = state.entry(_files_selected());
  if (!e) return;
  if (is_folder(*e)) {
    files_open(text(member(*e, "path")));
  } else {
    files_view(*e);
  }
}

void FilesTab::_files_listed(long long n, const Json& res) {
  const auto r = state.done(n, res);
  if (!r) return;
  if (r->error) {
    _files_status(r->status, SOFT_RED);
    _files_buttons();
    return;
  }
  path_field->set(*state.listed);
  page_.tk.call({files_list, "selection", "clear", 0, "end"});
  page_.tk.call({files_list, "yview", "moveto", 0});
  _files_render();
  _files_status(r->status);
}

void FilesTab::_files_queue_render() {
  if (!render_job_.empty()) return;
  render_job_ = page_.arm(80, [this] {
    render_job_.clear();
    _files_render();
  });
}

void FilesTab::_files_render() {
  if (!built_) return;
  tk::Interp& tk = page_.tk;
  const int width = std::stoi(tk.call({"winfo", "width", files_list}));
  const int char_w = std::max(1, std::stoi(tk.call({"font", "measure", tk.call({files_list, "cget", "-font"}), "0"})));
  const int name_w = files_name_width(files_row_width(width, char_w, page_.app->kit->px(8)));
  const auto selected = _files_selected();
  tk.call({files_list, "delete", 0, "end"});
  const double now = page_.clock().wall();
  for (size_t i = 0; i < state.entries.size(); ++i) {
    const Json& e = state.entries[i];
    tk.call({files_list, "insert", "end", file_row_text(e, name_w, now)});
    if (is_folder(e)) tk.call({files_list, "itemconfigure", static_cast<long long>(i), "-foreground", SKY});
  }
  if (selected && *selected < state.entries.size()) {
    tk.call({files_list, "selection", "set", static_cast<long long>(*selected)});
    tk.call({files_list, "see", static_cast<long long>(*selected)});
  }
  _files_buttons();
}

std::optional<size_t> FilesTab::_files_selected() const {
  if (!built_) return std::nullopt;
  const auto picked = split_ws(page_.tk.call({files_list, "curselection"}));
  if (picked.empty()) return std::nullopt;
  return static_cast<size_t>(std::stoul(picked.front()));
}

void FilesTab::_files_buttons() {
  if (!built_) return;
  const FileButtons b = state.buttons(ready_, _files_selected());
  const std::tuple<tk::Button*, const char*, bool> states[] = {
      {&*open_btn, "Open", b.open},         {&*download_btn, "Download", b.download},
      {&*rename_btn, "Rename", b.rename},   {&*copy_btn, "Copy to…", b.copy},
      {&*move_btn, "Move to…", b.move},     {&*zip_btn, "Zip", b.zip},
      {&*unzip_btn, "Unzip", b.unzip},      {&*delete_btn, "Delete", b.remove},
      {&*mkdir_btn, "New folder", b.mkdir}, {&*up_btn, "Up", b.up}};
  for (const auto& [button, text, on] : states) page_.put_button(*button, text, on);
}

void FilesTab::_files_status(const std::string& text, const std::string& color) {
  if (!built_) return;
  page_.put(status_label, {{"-text", text}, {"-foreground", color}});
}

// --- Viewer and operations ----------------------------------------------------------

void FilesTab::files_view(const Json& entry) {
  const std::string path = text(member(entry, "path"));
  std::string name = text(member(entry, "name"));
  if (name.empty()) name = path;
  std::weak_ptr<int> life = life_;
  page_.text_dialog(name, [this, life, path](ServerHost::TextDone done) {
    if (!life.lock()) return;
    page_.model.action("manage_file", Json{{"op", "read"}, {"path", path}}, [done](const Json& res) {
      const ViewerText v = viewer_text(res);
      done(v.text, v.error);
    });
  });
}

void FilesTab::_file_op(const std::string& op, const std::string& path, const std::string& label,
                        const std::string& destination) {
  if (!page_.model.need_ready(label)) return;
  Json payload{{"op", op}, {"path", path}};
  if (!destination.empty()) payload["destination"] = destination;
  _files_status(label + "…");
  page_.log("[UI] Server files: " + op + " " + path + (destination.empty() ? "" : " -> " + destination));
  std::weak_ptr<int> life = life_;
  page_.model.action("manage_file", payload, [this, life, label](const Json& res) {
    if (!life.lock()) return;
    if (action_ok(res)) {
      const std::string message = text(member(res, "message"));
      page_.toast(label, message.empty() ? "Done." : message, "success", 4.5);
      if (files_here() && state.listed) files_open(*state.listed);
      return;
    }
    const std::string why = server_action_error(res, "That didn't work.", server_action_wait("manage_file"));
    page_.toast(label, why, "error", 4.5);
    _files_status(why, SOFT_RED);
  });
}

void FilesTab::files_rename() {
  const Json* e = state.entry(_files_selected());
  if (!e) return;
  const std::string name = entry_name(*e), path = text(member(*e, "path"));
  page_.prompt().ask("Rename " + name, "New name (in the same folder):", name, "Rename",
                     [this, name, path](const std::string& typed) {
                       if (typed == name) return;
                       _file_op("rename", path, "Rename " + name, typed);
                     },
                     file_name_error);
}

void FilesTab::copy_or_move(const std::string& op) {
  const Json* e = state.entry(_files_selected());
  if (!e) return;
  const std::string name = entry_name(*e), path = text(member(*e, "path"));
  const std::string verb = op == "copy" ? "Copy" : "Move";
  page_.prompt().ask(verb + " " + name + " to…",
                     "Folder on the server (a full path, or one inside the home folder). It's made if it doesn't "
                     "exist.",
                     state.listed.value_or(""), verb, [this, op, verb, name, path](const std::string& typed) {
                       _file_op(op, path, verb + " " + name, typed);
                     });
}

void FilesTab::zip_op(const std::string& op) {
  const Json* e = state.entry(_files_selected());
  if (!e) return;
  _file_op(op, text(member(*e, "path")), (op == "zip" ? "Zip " : "Unzip ") + entry_name(*e));
}

// The Delete button and the Delete key alike: only when the button is
// enabled (a row selected below the top list, the agent reachable, no
// listing under way).
void FilesTab::files_delete() {
  const Json* e = state.entry(_files_selected());
  if (!e || !state.buttons(ready_, _files_selected()).remove) return;
  const std::string name = entry_name(*e), path = text(member(*e, "path"));
  page_.confirm("Delete " + name + "?", delete_message(*e), "Delete",
                [this, name, path] { _file_op("delete", path, "Delete " + name); }, true);
}

void FilesTab::files_mkdir() {
  if (state.at_top()) return;
  const std::string folder = *state.listed;
  page_.prompt().ask("New folder", "In " + folder + ":", "", "Create",
                     [this, folder](const std::string& name) {
                       _file_op("mkdir", server_path_join(folder, name), "New folder " + name);
                     },
                     file_name_error);
}

// --- Download and upload -------------------------------------------------------------

void FilesTab::files_download() {
  const Json* e = state.entry(_files_selected());
  if (!e || is_folder(*e) || !page_.model.need_ready("Download")) return;
  std::string name = text(member(*e, "name"));
  if (name.empty()) name = "file";
  _files_status("Getting " + name + " from the server…");
  std::weak_ptr<int> life = life_;
  auto fail = [this](const std::string& why) {
    page_.toast("Download", why, "error", 4.5);
    _files_status(why, SOFT_RED);
  };
  page_.model.action("file_to_hub", Json{{"path", member(*e, "path")}}, [this, life, name, fail](const Json& res) {
    if (!life.lock()) return;
    if (!action_ok(res)) {
      fail(server_action_error(res, "The server couldn't send " + name + ".", server_action_wait("file_to_hub")));
      return;
    }
    const Json& file = member(res, "file");
    const std::string url = text(member(file, "url"));
    if (!file.is_object() || url.empty()) {
      fail("The server didn't hand over " + name + ".");
      return;
    }
    std::string saved_as = text(member(file, "name"));
    if (saved_as.empty()) saved_as = name;
    const Json payload{{"url", url}, {"name", saved_as}};
    auto finish = [this, life, name, fail](const Json& r) {
      if (!life.lock()) return;
      if (member(r, "success") == true) {
        const std::string message = text(member(r, "message"));
        const std::string shown = message.empty() ? "Saved " + name + "." : message;
        page_.toast("Download", shown, "success", 4.5);
        _files_status(shown);
        return;
      }
      const std::string error = text(member(r, "error"));
      page_.toast("Download", error.empty() ? name + " wasn't saved." : error, "error", 4.5);
      _files_status(error.empty() ? name + " wasn't saved." : error, SOFT_RED);
    };
    page_.app->run_bg<Json>([payload] { return file_relay::receive_file(payload); }, finish,
                            [finish](std::exception_ptr x) {
                              finish(Json{{"success", false}, {"error", exception_text(x)}});
                            });
  });
}

void FilesTab::files_upload() {
  if (!page_.model.need_ready("Upload")) return;
  const std::string chosen = choose_file("Upload a file to the server");
  if (chosen.empty() || !page_.model.server_id) return;
  const std::string target = *page_.model.server_id;
  const std::string fname = path_utf8(utf8_path(chosen).filename());
  page_.toast("Upload", "Sending " + fname + " to the server…", "info", 4.5);
  std::weak_ptr<int> life = life_;
  page_.app->run_bg<Json>(
      [chosen, target] { return file_relay::send_file(utf8_path(chosen), target); },
      [this, life, fname](const Json& r) {
        if (!life.lock()) return;
        if (member(r, "success") == true) {
          const std::string message = text(member(r, "message"));
          page_.toast("Upload", (message.empty() ? "Sent " + fname + "." : message) + " It's in ~/pelbo-inbox.",
                      "success", 4.5);
          if (files_here() && state.listed && state.listed->find(SERVER_INBOX) != std::string::npos)
            files_open(*state.listed);
          return;
        }
        const std::string error = text(member(r, "error"));
        page_.toast("Upload", error.empty() ? fname + " wasn't sent." : error, "error", 4.5);
      },
      [this, life, fname](std::exception_ptr x) {
        if (life.lock()) page_.toast("Upload", fname + " wasn't sent: " + exception_text(x), "error", 4.5);
      });
}

}  // namespace pelbo
