#include "update/package_install.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/installer_start.hpp"

namespace pelmora::update {

// The package is an installer: it starts on its own and the launcher makes
// way for it. Running tunnel clients are left running. The exit is prepared
// only once the installer runs, so a start that fails leaves the launcher as
// it was (its tunnels' output still read by it).
Status install_package(std::string_view package, const UpdaterSettings& settings) {
  auto started = platform::start_installer(package, settings.installer_arguments);
  if (!started) return fail(fmt::format("无法启动安装程序: {}", started.error()));
  if (settings.prepare_exit) settings.prepare_exit();
  if (settings.end_process) {
    settings.end_process(0);
    return {};
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace pelmora::update
