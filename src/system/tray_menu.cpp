/*
 * Lays out the tray menu as plain data: a show item, the running tunnels as submenus, then two
 * quit items, with separators between the groups. Handlers can tell items apart by their ids
 * rather than their texts, and each tunnel's item ids carry that tunnel's id.
 */
#include "system/tray_menu.hpp"

#include <fmt/format.h>

namespace pelmora::system {
namespace {

TrayItem text_item(std::string id, std::string text, bool enabled = true) {
  return TrayItem{TrayItem::Kind::Text, std::move(id), std::move(text), enabled, {}};
}

TrayItem separator() { return TrayItem{TrayItem::Kind::Separator, {}, {}, true, {}}; }

}  // namespace

TrayMenu build_tray_menu(const std::vector<TrayTunnel>& running) {
  TrayMenu menu;
  menu.push_back(text_item("show", "显示主窗口"));
  menu.push_back(separator());
  // The disabled placeholder appears only when no tunnel runs.
  if (running.empty()) menu.push_back(text_item("no_tunnels", "（无运行中的隧道）", false));
  for (const auto& tunnel : running) {
    // Tunnel "7" named "web" gets the label "#7 web" and children "copy_link_7" and "stop_7"; an
    // empty name leaves just "#7".
    TrayItem submenu{TrayItem::Kind::Submenu, {},
                     tunnel.name.empty() ? fmt::format("#{}", tunnel.id) : fmt::format("#{} {}", tunnel.id, tunnel.name),
                     true,
                     {text_item(fmt::format("copy_link_{}", tunnel.id), "复制链接地址"),
                      text_item(fmt::format("stop_{}", tunnel.id), "停止隧道")}};
    menu.push_back(std::move(submenu));
  }
  menu.push_back(separator());
  menu.push_back(text_item("quit_with_frpc", "结束所有隧道并退出"));
  menu.push_back(text_item("quit_keep_frpc", "保持隧道运行并退出"));
  return menu;
}

}  // namespace pelmora::system
