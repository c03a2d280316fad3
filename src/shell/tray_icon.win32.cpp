/*
 * Puts the tray icon on the Windows taskbar through Shell_NotifyIcon and keeps it there. create
 * registers a window class and makes a hidden window whose procedure receives the icon's clicks,
 * plus the taskbar's restart broadcast, which re-adds the icon. set_menu rebuilds a popup menu and
 * a table from menu command numbers to item ids. Clicks and choose look an id up in that table and
 * pass it to the handler. notify reuses the same icon to show balloon text.
 */
#include "shell/tray_icon.hpp"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "core/wide_text.hpp"
#include "platform/win32_text.hpp"
#include "shell/logic/manifest.hpp"
#include "shell/logic/notification_text.hpp"

namespace pelmora::shell {
namespace {

constexpr wchar_t kTrayClass[] = L"PelmoraTray";
constexpr int kIconSize = 24;

// The built-in icon's pixels (RGBA, 24 by 24) as an icon; the same picture
// as on Linux, whatever resources the program carries.
HICON make_icon() {
  // The pixel data must hold at least 24 × 24 × 4 = 2304 bytes; with fewer, no icon is made.
  auto rgba = manifest::default_icon_rgba();
  if (rgba.size() < static_cast<std::size_t>(kIconSize * kIconSize * 4)) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = kIconSize;
  header.bV5Height = -kIconSize;  // top-down
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  // With these masks a 32-bit pixel lies in memory as blue, green, red, alpha. That is why the
  // loop below swaps the first and third byte of each RGBA pixel.
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP color = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (color == nullptr) return nullptr;
  auto* out = static_cast<unsigned char*>(bits);
  for (std::size_t i = 0; i < static_cast<std::size_t>(kIconSize * kIconSize); ++i) {
    out[i * 4 + 0] = rgba[i * 4 + 2];
    out[i * 4 + 1] = rgba[i * 4 + 1];
    out[i * 4 + 2] = rgba[i * 4 + 0];
    out[i * 4 + 3] = rgba[i * 4 + 3];
  }
  // The monochrome mask exists because ICONINFO requires one; the 32-bit colour bitmap carries the
  // alpha channel.
  HBITMAP mask = ::CreateBitmap(kIconSize, kIconSize, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, color};
  // CreateIconIndirect copies both bitmaps into the icon, so both are deleted right after.
  HICON icon = ::CreateIconIndirect(&info);
  ::DeleteObject(mask);
  ::DeleteObject(color);
  return icon;
}

// Copies UTF-8 text into a fixed wide field, cut to fit.
template <std::size_t N>
void copy_field(wchar_t (&field)[N], const std::string& text) {
  // Example: a 100-character title copied into a 64-character field keeps its first 63 characters
  // and a terminating zero.
  const std::wstring wide = wide::widen(text);
  const std::size_t count = std::min(wide.size(), N - 1);
  std::wmemcpy(field, wide.data(), count);
  field[count] = L'\0';
}

NOTIFYICONDATAW icon_data(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = TrayIcon::kIconId;
  return data;
}

// Leaf items get command numbers from `next` in depth-first order, and each is recorded in
// `commands`. Separators and submenus take no number. For example, [Show, separator, Sub[A, B],
// Quit] starting at 1 gives Show 1, A 2, B 3, Quit 4.
void add_items(HMENU menu, const system::TrayMenu& items, std::map<UINT, std::string>& commands, UINT& next) {
  for (const auto& item : items) {
    if (item.kind == system::TrayItem::Kind::Separator) {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const std::wstring text = wide::widen(item.text);
    const UINT state = item.enabled ? MF_ENABLED : MF_GRAYED;
    if (item.kind == system::TrayItem::Kind::Submenu) {
      HMENU submenu = ::CreatePopupMenu();
      add_items(submenu, item.children, commands, next);
      ::AppendMenuW(menu, MF_POPUP | MF_STRING | state, reinterpret_cast<UINT_PTR>(submenu), text.c_str());
    } else {
      const UINT command = next++;
      commands[command] = item.id;
      ::AppendMenuW(menu, MF_STRING | state, command, text.c_str());
    }
  }
}

}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(ItemHandler on_item) {
  // The class is registered once per process. A class that already exists counts as registered.
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &TrayIcon::procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = kTrayClass;
    return ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) return fail("cannot register the tray window class: " + platform::win32::last_error_text());
  std::unique_ptr<TrayIcon> tray(new TrayIcon(std::move(on_item)));
  // A hidden top-level window, not a message-only one: the taskbar's
  // "TaskbarCreated" broadcast reaches top-level windows only.
  tray->window_ = ::CreateWindowExW(0, kTrayClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
  if (tray->window_ == nullptr) return fail("cannot create the tray window: " + platform::win32::last_error_text());
  ::SetWindowLongPtrW(tray->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray.get()));
  // A zero result means the message could not be registered; procedure checks for that. The object
  // pointer stored just above in the window's user data is how procedure finds this object.
  tray->taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
  // If make_icon returns null, the icon is still added, but without a picture.
  tray->icon_ = make_icon();
  // On each failure return, the unique_ptr's destructor removes what was already made, including
  // the window.
  if (!tray->add_icon()) return fail("cannot add the tray icon: " + platform::win32::last_error_text());
  return tray;
}

TrayIcon::~TrayIcon() {
  if (added_) {
    NOTIFYICONDATAW data = icon_data(window_);
    ::Shell_NotifyIconW(NIM_DELETE, &data);
  }
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  if (menu_ != nullptr) ::DestroyMenu(menu_);
  if (icon_ != nullptr) ::DestroyIcon(icon_);
}

bool TrayIcon::add_icon() {
  NOTIFYICONDATAW data = icon_data(window_);
  data.uFlags = NIF_MESSAGE | NIF_ICON;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon_;
  // `added_` follows the last attempt, so a failed re-add after a taskbar restart makes
  // host_present false and makes notify refuse.
  added_ = ::Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  if (added_) {
    // Version 4 changes the callback's lParam: the mouse event is in its low word, as procedure
    // reads it.
    data.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &data);
  }
  return added_;
}

Status TrayIcon::set_menu(const system::TrayMenu& menu) {
  // The new menu and its table are built completely before the old menu is destroyed.
  HMENU fresh = ::CreatePopupMenu();
  if (fresh == nullptr) return fail("cannot create the tray menu: " + platform::win32::last_error_text());
  std::map<UINT, std::string> commands;
  UINT next = 1;
  add_items(fresh, menu, commands, next);
  if (menu_ != nullptr) ::DestroyMenu(menu_);
  menu_ = fresh;
  commands_ = std::move(commands);
  // The map is ordered, so this is the smallest command number, that is, the first leaf in
  // depth-first order. It may be inside a submenu, and it is 0 when the menu has no leaves. In the
  // example above it is Show, 1.
  first_command_ = commands_.empty() ? 0 : commands_.begin()->first;
  return {};
}

Status TrayIcon::notify(const std::string& title, const std::string& body) {
  // The balloon needs the icon to be on the taskbar.
  if (!added_) return fail("the tray icon is not shown");
  NOTIFYICONDATAW data = icon_data(window_);
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_INFO;
  copy_field(data.szInfoTitle, title);
  // The balloon shows its text as it is: no markup.
  copy_field(data.szInfo, notification_body(body, false));
  if (!::Shell_NotifyIconW(NIM_MODIFY, &data))
    return fail("the notification could not be shown: " + platform::win32::last_error_text());
  return {};
}

// Numbers not found in the current table are ignored, as is a missing handler.
void TrayIcon::choose(UINT command) {
  auto it = commands_.find(command);
  if (it != commands_.end() && on_item_) on_item_(it->second);
}

void TrayIcon::open_menu() {
  // Before set_menu has run there is no menu to open.
  if (menu_ == nullptr) return;
  POINT cursor{};
  ::GetCursorPos(&cursor);
  // The menu closes when the user clicks elsewhere only if its owner is in
  // the foreground.
  ::SetForegroundWindow(window_);
  // TPM_RETURNCMD returns the chosen number instead of posting WM_COMMAND. The result is 0 when
  // the menu is dismissed.
  const UINT command = static_cast<UINT>(
      ::TrackPopupMenuEx(menu_, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, cursor.x, cursor.y, window_, nullptr));
  ::PostMessageW(window_, WM_NULL, 0, 0);
  // The posted empty message is the usual step after a tray popup so that the next popup closes
  // properly.
  if (command != 0) choose(command);
}

LRESULT CALLBACK TrayIcon::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* tray = reinterpret_cast<TrayIcon*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages that arrive before the object pointer is stored, or after the destructor clears it,
  // get the default handling.
  if (tray == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  // The check for a non-zero value keeps a failed registration from matching message 0.
  if (message == tray->taskbar_created_ && message != 0) {
    // Explorer restarted: the icon goes back on its new taskbar.
    tray->add_icon();
    return 0;
  }
  if (message == kCallbackMessage) {
    // With version 4 the event is in the low word.
    switch (LOWORD(lparam)) {
      case WM_LBUTTONUP:
      case NIN_KEYSELECT:
        // A left click or the keyboard's select chooses the first command, and does nothing when
        // the menu has no leaves.
        if (tray->first_command_ != 0) tray->choose(tray->first_command_);
        break;
      case WM_RBUTTONUP:
      case WM_CONTEXTMENU: tray->open_menu(); break;
      default: break;
    }
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace pelmora::shell
