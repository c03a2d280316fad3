#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "system/program_output.hpp"

// The machine description and the port list of a Windows machine, read from
// the output of `wmic`, `reg`, `netstat` and `tasklist`.
namespace pelmora::system::windows {

// The values of `wmic os get ... /value` that the description uses.
struct WmicOs {
  std::string version, build_number, os_architecture, locale;
};
WmicOs parse_wmic_os(const std::vector<std::string>& lines);

// "64-bit" gives "64-": lower-cased, every "bit" removed.
std::string architecture_word(std::string_view os_architecture);

// The language tag of a Windows locale code in the `wmic` form (unknown codes
// as they are) and in the registry form (unknown codes as "locale-<code>").
std::string management_locale_tag(std::string_view code);
std::string registry_locale_tag(std::string_view code);

// The data of value `name` in the output of `reg query ... /v <name>`;
// empty when no line holds it.
std::string registry_value_from(const std::vector<std::string>& lines, std::string_view name);

// The one-line description of `get_detailed_system_info`: from `wmic`, else
// from the registry, else "Windows (unknown build)".
std::string describe(const ProgramRunner& run);

// Process id to image name from the output of `tasklist`.
std::map<std::uint32_t, std::string> parse_tasklist(const std::vector<std::string>& lines);

// The `LocalPortList` of `netstat -ano` lines with names from `processes`.
Json ports_from_netstat(const std::vector<std::string>& lines, const std::map<std::uint32_t, std::string>& processes);

// Runs `netstat -ano` and `tasklist`; fails only when netstat cannot start.
Result<Json> local_ports(const ProgramRunner& run);

}  // namespace pelmora::system::windows
