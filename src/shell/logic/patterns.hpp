#pragma once

#include <filesystem>
#include <string_view>

#include "shell/logic/url.hpp"

namespace pelmora::shell {

// "*" matches any run of characters, everything else itself.
bool glob_matches(std::string_view pattern, std::string_view text);

// A path pattern over "/"-separated segments: "*" matches within one segment,
// "**" as a whole segment any number of segments (none included).
bool path_glob_matches(std::string_view pattern, std::string_view path);

// A URL pattern "scheme://host[:port][/path]" matched part by part on the
// parsed address: "*" in the host stands for one or more characters, a
// missing port means the default port only, a missing path any path; query,
// fragment and user information are not restricted.
bool url_pattern_matches(std::string_view pattern, const ParsedUrl& url);
bool url_pattern_matches(std::string_view pattern, std::string_view url);

}  // namespace pelmora::shell
