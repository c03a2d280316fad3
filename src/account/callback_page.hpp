#pragma once

#include <string_view>

namespace pelmora::account {

// The page the login window gets from the callback server. It sends the
// browser on to the launcher's login deep link with the code of its own
// address, or shows a card that says the code is missing.
std::string_view oauth_callback_page();

}  // namespace pelmora::account
