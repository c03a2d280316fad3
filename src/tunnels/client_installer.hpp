#pragma once

#include <string>

#include "app/core.hpp"
#include "core/result.hpp"
#include "tunnels/archive_limits.hpp"
#include "tunnels/client_platform.hpp"

namespace pelmora::tunnels {

struct InstallOptions {
  // Which release to fetch; the build's own by default.
  std::string os_name{kBuildOsName};
  ArchiveLimits limits;
};

// Asks the service for the newest client release, downloads its archive,
// unpacks it into the data directory under the platform's executable name
// and records version and file name in the settings. Progress goes out as
// "log" events. Answers "已经是最新版本" or "下载完成".
Result<std::string> download_frpc(app::Core& core, const InstallOptions& options = {});

}  // namespace pelmora::tunnels
