/*
 * Measures the environment a tunnel client would receive and checks it against the platform's
 * child_environment_limit, first for each variable and then for the total. Sizes in the errors are
 * given in KiB.
 */
#include "settings/child_environment.hpp"

#include <fmt/format.h>

namespace pelmora::settings {
namespace {

std::size_t entry_bytes(const std::string& name, const std::string& value) {
  // An entry is NAME, '=', the value and a NUL, so PATH=/bin takes 4 + 1 + 4 + 1 = 10 bytes.
  return name.size() + 1 + value.size() + 1;
}

// Rounds up, so 1 byte is reported as 1 KB.
std::size_t kib(std::size_t bytes) { return (bytes + 1023) / 1024; }

}  // namespace

std::size_t environment_bytes(const environment::Variables& variables) {
  std::size_t total = 0;
  for (const auto& [name, value] : variables) total += entry_bytes(name, value) + sizeof(char*);
  return total;
}

Status check_child_environment(const environment::Variables& variables) {
  const ChildEnvironmentLimit limit = child_environment_limit();
  for (const auto& [name, value] : variables)
    if (entry_bytes(name, value) > limit.entry_bytes)
      return fail(fmt::format("环境变量过大: {} 的值有 {} KB，超过系统允许交给 frpc 的单个变量上限 {} KB", name,
                              kib(value.size()), kib(limit.entry_bytes)));
  const std::size_t total = environment_bytes(variables);
  if (total > limit.total_bytes)
    return fail(fmt::format("环境变量过多: {} 个变量共 {} KB，超过系统允许交给 frpc 的 {} KB，请在设置中删减环境变量",
                            variables.size(), kib(total), kib(limit.total_bytes)));
  return {};
}

}  // namespace pelmora::settings
