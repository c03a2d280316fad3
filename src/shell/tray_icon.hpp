#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "system/tray_menu.hpp"

namespace pelmora::shell {

// The tray icon on Windows (Shell_NotifyIcon) with its menu, rebuilt from
// the tray menu as the core replaces it, and the desktop notifications as
// the icon's balloon. A left click chooses the menu's first item (which
// shows the window), a right click opens the menu. The icon has no tooltip.
class TrayIcon {
 public:
  using ItemHandler = std::function<void(const std::string& id)>;

  static Result<std::unique_ptr<TrayIcon>> create(ItemHandler on_item);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  Status set_menu(const system::TrayMenu& menu);
  // A balloon of plain text from the icon.
  Status notify(const std::string& title, const std::string& body);
  // The icon is on the taskbar; without one, a window hidden to the tray
  // could not come back.
  bool host_present() const { return added_; }

  // For the tests: the message window, the menu in place, and choosing an
  // item as a click on it does.
  HWND message_window() const { return window_; }
  HMENU menu() const { return menu_; }
  void choose(UINT command);
  // What the icon answers to (its callback message) and its number.
  static constexpr UINT kCallbackMessage = WM_APP + 1;
  static constexpr UINT kIconId = 1;

 private:
  explicit TrayIcon(ItemHandler on_item) : on_item_(std::move(on_item)) {}
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  bool add_icon();
  void open_menu();

  ItemHandler on_item_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  HMENU menu_ = nullptr;
  std::map<UINT, std::string> commands_;  // menu command → item id
  UINT first_command_ = 0;
  UINT taskbar_created_ = 0;
  bool added_ = false;
};

}  // namespace pelmora::shell
