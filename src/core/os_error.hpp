#pragma once

#include <string>

// The system's texts for errno values, in the two forms the launcher
// reports them.
namespace pelmora {

// "No such file or directory"
std::string os_error_message(int code);

// "No such file or directory (os error 2)"
std::string os_error_text(int code);

}  // namespace pelmora
