#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

// The machine description and the port list of a Linux machine, read from
// the OS release file, the kernel and /proc.
namespace pelmora::system::linux_info {

// The name that an os-release file gives: PRETTY_NAME, else NAME with
// VERSION; empty when it names none.
std::string os_release_name(std::string_view os_release);

// "zh_CN.UTF-8" gives "zh-CN"; "C", "POSIX" and empty give "unknown".
std::string locale_tag(std::string_view locale);

// "<os name> [Linux <kernel>]_<arch>_<locale tag>", or
// "Linux (unknown build)" without an OS name and kernel release.
std::string description(std::string_view os_name, std::string_view kernel, std::string_view arch,
                        std::string_view locale);

// The description of this machine.
std::string describe();

// One socket line of /proc/net/{tcp,tcp6,udp,udp6}.
struct ProcSocket {
  std::uint16_t port = 0;
  std::uint64_t inode = 0;  // 0 when no process holds it (TIME_WAIT)
};
std::vector<ProcSocket> parse_proc_net(std::string_view table);

// Socket inode to the id of a process holding it, from /proc/<pid>/fd of
// every process this user may look into.
std::map<std::uint64_t, std::uint32_t> socket_owners(const std::filesystem::path& proc);

// The `LocalPortList` of this machine; fails only when no TCP table can be read.
Result<Json> local_ports(const std::filesystem::path& proc = "/proc");

}  // namespace pelmora::system::linux_info
