#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/text.hpp"
#include "platform/process.hpp"

namespace pelmora::system {

// Runs a helper program by name with its arguments and waits for it; fails
// with the operating system's text when it cannot be started.
using ProgramRunner =
    std::function<Result<platform::ProgramOutput>(std::string_view program, const std::vector<std::string>& arguments)>;

}  // namespace pelmora::system
