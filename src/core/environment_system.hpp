#pragma once

// What the environment copy needs from the operating system, one file per
// system (environment.<system>.cpp). Used by core/environment.cpp only.
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::environment::os {

// The process environment's "NAME=value" entries as the system keeps them,
// in UTF-8.
std::vector<std::string> process_entries();

// Whether two names are one variable: exact here, without regard to letter
// case on Windows.
bool same_name(std::string_view a, std::string_view b);

// The form of a name under which the copy indexes it: the name itself here,
// its upper-case form on Windows, so that two names are one variable
// exactly when their keys are equal.
std::string name_key(std::string_view name);

}  // namespace pelmora::environment::os
