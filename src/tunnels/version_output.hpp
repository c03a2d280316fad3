#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmora::tunnels {

// The version in the output of `frpc -v`: the last word of the first line
// (up to the first line feed, less a carriage return before it), words being
// separated by runs of Unicode white space. nullopt when that line holds no
// word. The output must be valid UTF-8.
std::optional<std::string> version_from_output(std::string_view output);

}  // namespace pelmora::tunnels
