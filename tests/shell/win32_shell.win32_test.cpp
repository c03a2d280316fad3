// The Windows shell's window and tray under Wine: real windows and a real
// tray icon, checked through the system's own queries, with the message
// loop driven by the test.
#include <windows.h>

#include <shellapi.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/wide_text.hpp"
#include "shell/download_folder.hpp"
#include "shell/logic/download_target.hpp"
#include "shell/logic/manifest.hpp"
#include "shell/tray_icon.hpp"
#include "shell/win32_window.hpp"

namespace pelmora::shell {
namespace {

// Runs the messages that wait, as the shell's loop would.
void pump() {
  // Handles only the messages already queued: PeekMessageW with PM_REMOVE does not block, so the
  // loop ends as soon as the queue is empty.
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

// Finds the manifest window with this label and turns it into a spec. An unknown label gives a
// default WindowSpec.
WindowSpec declared(std::string_view label) {
  for (const auto& window : manifest::windows())
    if (window.label == label) return spec_for(window);
  return {};
}

// Converts logical units to pixels, rounding to nearest with halves away from zero. For example
// 1205 at a scale of 1.5 is 1807.5, which becomes 1808.
int scaled(const Win32Window& window, int value) {
  return static_cast<int>(std::lround(value * window.scale_factor()));
}

LRESULT hit_at(const Win32Window& window, int x, int y) {
  POINT point{x, y};
  ::ClientToScreen(window.hwnd(), &point);
  return ::SendMessageW(window.hwnd(), WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
}

TEST(Win32Window, TheMainWindowHasItsDeclaredSizesAndNoSystemFrame) {
  auto created = Win32Window::create(declared("main"));
  ASSERT_TRUE(created) << created.error();
  Win32Window& window = **created;
  // Pumps so the messages from creation are handled before the sizes are read.
  pump();
  RECT client{};
  ::GetClientRect(window.hwnd(), &client);
  // The client rectangle starts at 0,0, so right and bottom are its width and height.
  EXPECT_EQ(client.right, scaled(window, 1205));
  EXPECT_EQ(client.bottom, scaled(window, 650));
  EXPECT_EQ(window.inner_size().width, scaled(window, 1205));
  const LONG_PTR style = ::GetWindowLongPtrW(window.hwnd(), GWL_STYLE);
  // WS_CAPTION spans two style bits, so the masked value equals WS_CAPTION only when both are set.
  EXPECT_NE(style & WS_CAPTION, WS_CAPTION);
  EXPECT_FALSE(window.decorated());
  EXPECT_EQ(window.title(), std::string(declared("main").title));

  MINMAXINFO limits{};
  ::SendMessageW(window.hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, scaled(window, 800));
  EXPECT_EQ(limits.ptMinTrackSize.y, scaled(window, 500));

  // The page's title bar drags the window, its edges resize it.
  const int width = client.right, height = client.bottom;
  EXPECT_EQ(hit_at(window, width / 2, scaled(window, 20)), HTCAPTION);
  // Points one pixel inside each edge must resize, while the centre stays client area.
  EXPECT_EQ(hit_at(window, 1, height / 2), HTLEFT);
  EXPECT_EQ(hit_at(window, width - 1, height - 1), HTBOTTOMRIGHT);
  EXPECT_EQ(hit_at(window, width / 2, 1), HTTOP);
  EXPECT_EQ(hit_at(window, width / 2, height / 2), HTCLIENT);
}

TEST(Win32Window, ADecoratedWindowHasTheSystemFrameAroundItsSize) {
  WindowSpec spec;
  spec.label = "oauth-login";
  spec.title = "登录";
  spec.width = 500;
  spec.height = 400;
  spec.visible = false;
  auto created = Win32Window::create(spec);
  ASSERT_TRUE(created) << created.error();
  Win32Window& window = **created;
  EXPECT_EQ(::GetWindowLongPtrW(window.hwnd(), GWL_STYLE) & WS_CAPTION, WS_CAPTION);
  EXPECT_EQ(window.inner_size().width, scaled(window, 500));
  EXPECT_EQ(window.inner_size().height, scaled(window, 400));
  // The system frame and caption make the outer height exceed the inner one.
  EXPECT_GT(window.outer_size().height, window.inner_size().height);
  EXPECT_FALSE(window.visible());
  EXPECT_EQ(window.title(), "登录");
}

TEST(Win32Window, OperationsOfTheWindowPluginsChangeTheSystemsWindow) {
  int close_requests = 0;
  // The first callback counts close requests; the second is left empty.
  auto created = Win32Window::create(declared("main"), {[&] { ++close_requests; }, {}});
  ASSERT_TRUE(created) << created.error();
  Win32Window& window = **created;
  window.maximize();
  pump();
  EXPECT_TRUE(::IsZoomed(window.hwnd()));
  EXPECT_TRUE(window.maximized());
  // Toggling from the maximized state restores the window.
  window.toggle_maximize();
  pump();
  EXPECT_FALSE(::IsZoomed(window.hwnd()));
  window.minimize();
  pump();
  EXPECT_TRUE(::IsIconic(window.hwnd()));
  window.show();
  pump();
  EXPECT_FALSE(::IsIconic(window.hwnd()));
  window.hide();
  EXPECT_FALSE(::IsWindowVisible(window.hwnd()));
  // Window "main" leaves a close request to its page.
  window.request_close();
  pump();
  EXPECT_EQ(close_requests, 1);
  // The window survives, since its close request went to the callback instead.
  EXPECT_TRUE(::IsWindow(window.hwnd()));
}

TEST(Win32Window, AnotherWindowClosesOnARequest) {
  WindowSpec spec;
  spec.label = "oauth-login";
  bool destroyed = false;
  auto created = Win32Window::create(spec, {{}, [&] { destroyed = true; }});
  ASSERT_TRUE(created) << created.error();
  // The handle is saved before closing so IsWindow can test it after destruction.
  const HWND hwnd = (*created)->hwnd();
  (*created)->request_close();
  pump();
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(::IsWindow(hwnd));
}

// Reads each item's text by position into a 256-character buffer; separators give empty strings.
std::vector<std::string> menu_texts(HMENU menu) {
  std::vector<std::string> texts;
  for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
    wchar_t text[256] = {};
    ::GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
    texts.push_back(wide::narrow(text));
  }
  return texts;
}

TEST(TrayIcon, TheIconIsAddedChangedAndRemovedWithItsMenuFromTheRegistry) {
  std::vector<std::string> chosen;
  auto created = TrayIcon::create([&](const std::string& id) { chosen.push_back(id); });
  // Skips rather than fails when the icon cannot be created, for example with no taskbar.
  if (!created) GTEST_SKIP() << "no taskbar to put the icon on: " << created.error();
  TrayIcon& tray = **created;
  EXPECT_TRUE(tray.host_present());

  const auto without = system::build_tray_menu({});
  ASSERT_TRUE(tray.set_menu(without));
  const auto first = menu_texts(tray.menu());
  ASSERT_EQ(first.size(), without.size());
  for (std::size_t i = 0; i < without.size(); ++i) {
    // Separators carry no text, so they are checked only through the item count.
    if (without[i].kind != system::TrayItem::Kind::Separator) {
      EXPECT_EQ(first[i], without[i].text);
    }
  }

  // The core replaces the menu as tunnels start: one more entry for them.
  const auto with = system::build_tray_menu({{"7", "隧道 7"}});
  ASSERT_TRUE(tray.set_menu(with));
  EXPECT_EQ(menu_texts(tray.menu()).size(), with.size());

  // A left click on the icon chooses the first item, as its menu would.
  ::SendMessageW(tray.message_window(), TrayIcon::kCallbackMessage, TrayIcon::kIconId, WM_LBUTTONUP);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], with.front().id);

  // The balloon changes the icon that is there.
  EXPECT_TRUE(tray.notify("隧道已启动", "<b>plain</b> & text")) << "balloon";
  // A NIM_MODIFY that changes only the tip succeeds only while an icon with this window and id is
  // registered.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray.message_window();
  data.uID = TrayIcon::kIconId;
  data.uFlags = NIF_TIP;
  EXPECT_TRUE(::Shell_NotifyIconW(NIM_MODIFY, &data));
  // Destroying the TrayIcon removes its icon.
  created->reset();
  // Gone with the tray: nothing is left to change.
  EXPECT_FALSE(::Shell_NotifyIconW(NIM_MODIFY, &data));
}

TEST(DownloadFolder, DownloadsGoToTheKnownFolderUnderAFreeName) {
  auto folder = user_download_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_TRUE(std::filesystem::is_directory(*folder));
  // The process id keeps test runs from claiming each other's files.
  const std::string name = "pelmora-test-" + std::to_string(::GetCurrentProcessId()) + ".log";
  auto first = claim_download_path(*folder, name);
  // A second claim of the same name must yield another path, so the first claim must already count
  // as taken.
  auto second = claim_download_path(*folder, name);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->parent_path(), *folder);
  std::filesystem::remove(*first);
  std::filesystem::remove(*second);
}

}  // namespace
}  // namespace pelmora::shell
