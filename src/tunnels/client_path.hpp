#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace pelmora::tunnels {

// The tunnel client's path: the recorded file name inside the data
// directory. An absent or empty name fails with "frpc 文件名未配置，请先下载
// frpc"; a name that could point elsewhere (a separator, "." or "..", a
// drive or root) is refused.
Result<std::filesystem::path> client_program_path(const std::filesystem::path& data_dir,
                                                  const std::optional<std::string>& file_name);

}  // namespace pelmora::tunnels
