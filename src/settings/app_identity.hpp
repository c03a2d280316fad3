#pragma once

#include <string_view>

namespace pelmora {

// The product name; it also names the log-on start entry.
inline constexpr std::string_view kProductName = "Pelmora-VirizUzavezurEzuvazer";
// Names the per-user folders of the application.
inline constexpr std::string_view kAppIdentifier = "com.pm-dkz.app";
// The launcher version written into new settings files and sent in the User-Agent.
inline constexpr std::string_view kAppVersion = "0.9.1";

}  // namespace pelmora
