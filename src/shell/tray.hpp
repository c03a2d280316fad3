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

  // `icon_dir` holds the icon "pelmora-tray.png". The icon has neither a
  // title nor a tooltip.
  Tray(const std::string& icon_dir, ItemHandler on_item);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  void set_menu(const system::TrayMenu& menu);
  // True while a tray host (a StatusNotifier watcher) shows the icon; on a
  // desktop without one, a window hidden to the tray could not come back.
  bool host_present() const;

 private:
  AppIndicator* indicator_ = nullptr;
  ItemHandler on_item_;
};

}  // namespace pelmora::shell
