// The Server page's Files tab: a file browser for the followed server. It
// lists folders through the agent, shows text files in the page's viewer,
// renames, copies, moves, zips, unzips, deletes (into the server's trash)
// and makes folders, downloads a server file to this PC and uploads a PC
// file to the server's inbox, both through the hub's file relay.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app_window/server/server_files.h"
#include "app_window/server/server_page.h"

namespace pelbo {

class FilesTab : public ServerTab {
 public:
  explicit FilesTab(ServerPage& page);
  ~FilesTab() override;

  std::string build(const std::string& parent) override;
  void shown() override;
  void ready(bool ready, const std::string& hint) override;

  FilesModel state;
  // The system's open-file dialog: the chosen file, empty when none.
  std::function<std::string(const std::string& title)> choose_file;

  void files_open(const std::string& path);
  void files_refresh();
  void files_up();
  void files_activate();
  void files_view(const Json& entry);
  void files_rename();
  void files_copy() { copy_or_move("copy"); }
  void files_move() { copy_or_move("move"); }
  void files_zip() { zip_op("zip"); }
  void files_unzip() { zip_op("unzip"); }
  void files_delete();
  void files_mkdir();
  void files_download();
  void files_upload();

  void _files_listed(long long n, const Json& res);
  void _files_render();
  void _files_queue_render();
  void _files_buttons();
  std::optional<size_t> _files_selected() const;
  void _file_op(const std::string& op, const std::string& path, const std::string& label,
                const std::string& destination = "");
  void _files_status(const std::string& text, const std::string& color = DIM);

  std::string files_list, hint, status_label;
  std::optional<tk::Entry> path_field;
  std::optional<tk::Button> up_btn, places_btn, refresh_btn, open_btn, download_btn, rename_btn, copy_btn, move_btn,
      zip_btn, unzip_btn, delete_btn, mkdir_btn, upload_btn;

 private:
  void copy_or_move(const std::string& op);
  void zip_op(const std::string& op);
  bool files_here() const;

  ServerPage& page_;
  std::unique_ptr<ThinScrollbar> bar_;
  std::string card_, list_box_;
  std::string render_job_;
  bool built_ = false;
  bool ready_ = false;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace pelbo
