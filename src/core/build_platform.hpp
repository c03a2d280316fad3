#pragma once

#include <string>
#include <string_view>

// The words that name the system this launcher was built for: the one home
// of "windows"/"linux" (in the User-Agent, the platform texts and the client
// release names) and of the client's file name.
namespace pelmora {

#if defined(_WIN32)
inline constexpr std::string_view kOsWord = "windows";
#elif defined(__APPLE__)
inline constexpr std::string_view kOsWord = "macos";
#else
inline constexpr std::string_view kOsWord = "linux";
#endif

#if defined(__x86_64__) || defined(_M_X64)
inline constexpr std::string_view kArchWord = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr std::string_view kArchWord = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
inline constexpr std::string_view kArchWord = "x86";
#else
inline constexpr std::string_view kArchWord = "unknown";
#endif

// The tunnel client's file name as the releases of this system name it; it
// is also the image name that "stop every client" matches.
#ifdef _WIN32
inline constexpr std::string_view kClientFileName = "frpc_windows_amd64.exe";
#else
inline constexpr std::string_view kClientFileName = "frpc_linux_amd64";
#endif

// "<os>-<arch>", for example "windows-x86_64".
inline std::string platform_text() { return std::string(kOsWord) + "-" + std::string(kArchWord); }

}  // namespace pelmora
