// The System tab's Storage section: how full the server's disks and swap
// are, what a clean-up could free, the biggest folders, and running a
// clean-up after a question that says what it deletes.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app_window/server/server_system.h"
#include "app_window/server/server_system_model.h"
#include "tk/button.h"

namespace pelbo {

// The default label of each clean-up key, in the order shown.
const std::vector<std::pair<std::string, std::string>>& CLEANUP_LABELS();
// The question's message of each clean-up key.
const std::vector<std::pair<std::string, std::string>>& CLEANUP_WARNINGS();

// The key's message, else "Cleans up {what} on the server.".
std::string cleanup_warning(const std::string& what);
// A size as shown and whether it is worth cleaning.
std::pair<std::string, bool> cleanable_text(const Json& value);
// The labels: the defaults overlaid with the view's cleanable_labels (the
// defaults in their order, added keys after in the agent's order).
std::vector<std::pair<std::string, std::string>> cleanup_labels(const Json& data);
// The label of a key, else the key.
std::string cleanup_label(const Json& data, const std::string& what);
// The keys of cleanable to show: labelled ones in label order, then the rest
// in the agent's order.
std::vector<std::string> cleanup_keys(const Json& data);

// One meter of the disks card.
struct StorageMeter {
  std::string title, sub, percent, detail, color, percent_color;
  double fraction = 0;  // 0..1
};
// The meters of the mounts and the swap; `swap_none` when a swap object has
// content but no total.
std::vector<StorageMeter> storage_meters(const Json& data, bool& swap_none);
// The folder bar's fill for each biggest entry with a path: (path, fraction, size text).
std::vector<std::tuple<std::string, double, std::string>> biggest_rows(const Json& data);

class StorageModel : public SystemPart {
 public:
  explicit StorageModel(SystemModel& sys);

  SystemModel& sys;
  std::set<std::string> cleaning;  // keys whose clean-up is in flight

  const Json& data() const;
  void clean(const std::string& what);
  void cleaned(const std::string& what, const std::string& label, const Json& result);

 private:
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

class StorageSection : public SystemSection {
 public:
  explicit StorageSection(SystemTab& sys);
  ~StorageSection() override;

  StorageModel model;

  std::string build(const std::string& parent) override;
  void render(const std::string& key) override {
    if (key == "storage") render_storage();
  }
  void controls() override { render_storage(); }
  void render_storage();

  // Widgets.
  std::string frame, disks_note, disks, cleanups, folders;
  std::vector<tk::Button> clean_buttons;

 private:
  std::unique_ptr<ScrollArea> scroll_;
  std::vector<std::string> photos_;
  // A smooth rounded bar in a canvas, `width` x `height` logical pixels;
  // `stretch`: drawn again at the width it is given.
  std::string round_bar(const std::string& parent, double width, double height, double fraction,
                        const std::string& color, bool stretch);
};

}  // namespace pelbo
