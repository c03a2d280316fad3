#pragma once

#include "system/program_output.hpp"

namespace pelmora::system {

// Runs the system's own console programs (`wmic`, `reg`, `netstat`,
// `tasklist`) by name from the system folder, never through the search
// path, without a console window; each is given a minute at most.
ProgramRunner system_tool_runner();

}  // namespace pelmora::system
