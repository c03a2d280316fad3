#pragma once

#include <mutex>
#include <string>

#include "core/result.hpp"
#include "platform/http_client.hpp"
#include "tunnels/archive/archive_limits.hpp"
#include "tunnels/client_platform.hpp"
#include "tunnels/client_setup.hpp"

namespace pelmora::tunnels {

// What an install uses: the client's files and events, the service that
// lists the releases, the network limits (read when the install starts) and
// the lock that keeps installs one at a time.
struct InstallSetup {
  ClientSetup client;
  const std::string& release_base;
  const platform::NetworkLimits& network;
  std::mutex& install_lock;
};

struct InstallOptions {
  // Which release to fetch; the build's own by default.
  std::string os_name{kOsWord};
  ArchiveLimits limits;
};

// Asks the service for the newest client release, downloads its archive,
// unpacks it into the data directory under the platform's executable name
// and records version and file name in the settings. Progress goes out as
// "log" events. Answers "已经是最新版本" or "下载完成".
Result<std::string> download_frpc(const InstallSetup& setup, const InstallOptions& options = {});

}  // namespace pelmora::tunnels
