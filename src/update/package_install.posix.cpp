/*
 * On POSIX the package is the new executable itself. It replaces the configured install target, or
 * the running executable's file when no target is set.
 */
#include "update/package_install.hpp"

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/executable.hpp"

namespace pelmora::update {

// The package is the new executable itself.
Status install_package(std::string_view package, const UpdaterSettings& settings) {
  std::filesystem::path target = settings.install_target;
  if (target.empty()) {
    auto executable = platform::current_executable();
    if (!executable) return std::move(executable).take_error();
    target = *executable;
  }
  // A failure message names the target path together with the platform's error.
  if (auto replaced = platform::replace_program_file(target, package); !replaced)
    return fail(fmt::format("无法替换 {}: {}", target.string(), replaced.error()));
  return {};
}

}  // namespace pelmora::update
