#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmora::app {

// A pelmora:// link, read as the shell reads it (blanks around it and tabs
// or line breaks inside dropped), with the values of its secret parameters
// in the query and the fragment replaced by "***". Names are compared
// without regard to letter case (user, code, token, auth, password, ...).
// Any other text unchanged.
std::string mask_link_secrets(std::string_view argument);

// True for a pelmora:// link (letter case aside, blanks around it dropped).
bool is_launcher_link(std::string_view argument);

// The list in debug form: each item quoted and escaped, in square brackets,
// separated by ", ". Secrets of pelmora:// links are masked.
std::string masked_debug_list(const std::vector<std::string>& arguments);

}  // namespace pelmora::app
