#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pelmora::system {

// What a finished helper program left: its standard output and exit code.
struct ProgramOutput {
  std::string out;
  int exit_code = 0;
};

// Runs a helper program by name with its arguments and waits for it; fails
// with the operating system's text when it cannot be started.
using ProgramRunner =
    std::function<Result<ProgramOutput>(std::string_view program, const std::vector<std::string>& arguments)>;

// Standard output as lines: decoded as UTF-8 (invalid sequences replaced),
// split at line feeds, a carriage return before each removed.
std::vector<std::string> output_lines(std::string_view out);

// `text` without white space at either end.
std::string trimmed(std::string_view text);

// Splits at runs of white space; no empty pieces.
std::vector<std::string> split_whitespace(std::string_view text);

// One or more ASCII digits after an optional "+", fitting `Unsigned`.
template <class Unsigned>
bool parse_decimal(std::string_view text, Unsigned& value);

}  // namespace pelmora::system
