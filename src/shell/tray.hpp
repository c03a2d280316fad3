#pragma once

#include <functional>
#include <string>

#include "system/tray_menu.hpp"

typedef struct _AppIndicator AppIndicator;

namespace pelmora::shell {

// The tray icon (a StatusNotifier item through Ayatana AppIndicator) and its
// menu. It has no left click of its own: its secondary activation (a middle
// click) chooses the menu's first item, which shows the window.
class Tray {
 public:
  using ItemHandler = std::function<void(const std::string& id)>;

  // `icon_dir` holds the icon "pelmora-tray.png".
  Tray(const std::string& icon_dir, const std::string& tooltip, ItemHandler on_item);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  void set_menu(const system::TrayMenu& menu);

 private:
  AppIndicator* indicator_ = nullptr;
  ItemHandler on_item_;
};

}  // namespace pelmora::shell
