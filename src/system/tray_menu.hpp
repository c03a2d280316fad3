#pragma once

#include <string>
#include <vector>

namespace pelmora::system {

// One entry of the tray menu, as the shell renders it.
struct TrayItem {
  enum class Kind { Text, Separator, Submenu };
  Kind kind = Kind::Text;
  std::string id;
  std::string text;
  bool enabled = true;
  std::vector<TrayItem> children;

  bool operator==(const TrayItem&) const = default;
};

using TrayMenu = std::vector<TrayItem>;

// A running tunnel as the menu lists it.
struct TrayTunnel {
  std::string id;
  std::string name;

  bool operator==(const TrayTunnel&) const = default;
};

// The menu for these running tunnels, in the registry's order.
TrayMenu build_tray_menu(const std::vector<TrayTunnel>& running);

}  // namespace pelmora::system
