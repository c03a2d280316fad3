#pragma once

#include <chrono>
#include <string>

#include "core/result.hpp"
#include "tunnels/client_setup.hpp"

namespace pelmora::tunnels {

// What the launcher knows about the installed client.
struct FrpcCliVersion {
  std::string filename;
  std::string path;
  std::string version;  // the version found, or a text that tells why none was
};

// Compact JSON with the members in the order filename, path, version.
std::string to_json_text(const FrpcCliVersion& record);

struct ProbeOptions {
  // How long `frpc -v` may run before it is killed.
  std::chrono::milliseconds timeout{std::chrono::seconds(10)};
};

// Runs the configured client with "-v" and records the version it prints.
// Problems with the client itself are answered in `version`; only settings
// and event failures are errors.
Result<FrpcCliVersion> detect_frpc_version(const ClientSetup& client, const ProbeOptions& options = {});

// The version the settings record, or the empty text.
Result<std::string> get_frpc_version(const ClientSetup& client);

// "frpc 已存在" when the configured client is there; otherwise sends
// "need_download" and answers "需要下载 frpc".
Result<std::string> check_and_download(const ClientSetup& client);

}  // namespace pelmora::tunnels
