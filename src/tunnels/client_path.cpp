/*
 * Turns the recorded client file name into a path directly inside the data directory and refuses
 * any name that could lead out of it.
 */
#include "tunnels/client_path.hpp"

#include <fmt/format.h>

namespace pelmora::tunnels {

Result<std::filesystem::path> client_program_path(const std::filesystem::path& data_dir,
                                                  const std::optional<std::string>& file_name) {
  if (!file_name || file_name->empty()) return fail("frpc 文件名未配置，请先下载 frpc");
  const std::string& name = *file_name;
  // The explicit length 4 keeps the NUL byte in the set of refused characters; the literal alone
  // would end at it.
  bool plain = name != "." && name != ".." && name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
  if (!plain) return fail(fmt::format("frpc 文件名无效: {}", name));
  return data_dir / name;
}

}  // namespace pelmora::tunnels
