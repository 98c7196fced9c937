// The Network & security section: live rates and connections, the
// interfaces, the listening ports (those open to the internet marked), and
// the SSH security summary in tiles and lists.
#pragma once

#include <memory>
#include <string>

#include "app_window/scroll.h"
#include "app_window/server/server_system.h"

namespace pelbo {

class NetsecSection : public SystemSection {
 public:
  using SystemSection::SystemSection;

  std::string build(const std::string& parent) override;
  void render(const std::string& key) override;

  void render_network();
  void render_security();

  // Widgets.
  std::string frame, net_note, down, up, conns, ifaces, ports_note, ports, sec_box;

 private:
  std::unique_ptr<ScrollArea> area_;
};

}  // namespace pelbo
