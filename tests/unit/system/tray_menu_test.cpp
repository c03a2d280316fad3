/*
 * Checks the tray menu layout by rendering build_tray_menu output as indented text through
 * outline() and comparing whole strings. It covers no tunnels, one tunnel, and several tunnels
 * with empty names or ids.
 */
#include <gtest/gtest.h>

#include "system/tray_menu.hpp"

namespace pelmora {
namespace {

using system::TrayItem;
using Kind = TrayItem::Kind;

// One line per entry: kind, id, text, enabled; children indented.
std::string outline(const system::TrayMenu& menu, const std::string& indent = "") {
  // Separators print as "---" and submenus get a "> " prefix. Children recurse with four more
  // spaces of indent.
  std::string out;
  for (const auto& item : menu) {
    if (item.kind == Kind::Separator) {
      out += indent + "---\n";
      continue;
    }
    out += indent + (item.kind == Kind::Submenu ? "> " : "") + item.id + " | " + item.text +
           (item.enabled ? "" : " (disabled)") + "\n";
    out += outline(item.children, indent + "    ");
  }
  return out;
}

// No tunnels gives a disabled "no_tunnels" placeholder between the separators. Each tunnel instead
// gets a submenu with an empty id, titled "#<id> <name>", with copy_link_<id> and stop_<id>
// children.
TEST(TrayMenu, NoneOneAndSeveralTunnels) {
  EXPECT_EQ(outline(system::build_tray_menu({})),
            "show | 显示主窗口\n"
            "---\n"
            "no_tunnels | （无运行中的隧道） (disabled)\n"
            "---\n"
            "quit_with_frpc | 结束所有隧道并退出\n"
            "quit_keep_frpc | 保持隧道运行并退出\n");

  EXPECT_EQ(outline(system::build_tray_menu({{"12", "demo"}})),
            "show | 显示主窗口\n"
            "---\n"
            ">  | #12 demo\n"
            "    copy_link_12 | 复制链接地址\n"
            "    stop_12 | 停止隧道\n"
            "---\n"
            "quit_with_frpc | 结束所有隧道并退出\n"
            "quit_keep_frpc | 保持隧道运行并退出\n");

  // Tunnels keep their input order. An empty name drops the trailing space ("#12"), while an empty
  // id still yields "# no id" and ids ending in "_".
  EXPECT_EQ(outline(system::build_tray_menu({{"12", ""}, {"7", "web 站点"}, {"", "no id"}})),
            "show | 显示主窗口\n"
            "---\n"
            ">  | #12\n"
            "    copy_link_12 | 复制链接地址\n"
            "    stop_12 | 停止隧道\n"
            ">  | #7 web 站点\n"
            "    copy_link_7 | 复制链接地址\n"
            "    stop_7 | 停止隧道\n"
            ">  | # no id\n"
            "    copy_link_ | 复制链接地址\n"
            "    stop_ | 停止隧道\n"
            "---\n"
            "quit_with_frpc | 结束所有隧道并退出\n"
            "quit_keep_frpc | 保持隧道运行并退出\n");
}

}  // namespace
}  // namespace pelmora
