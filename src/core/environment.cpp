#include "core/environment.hpp"

#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

extern char** environ;

namespace pelmora::environment {
namespace {

std::mutex& lock() {
  static std::mutex guard;
  return guard;
}

bool holdable_name(std::string_view name) {
  return !name.empty() && name.find('=') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> get(std::string_view name) {
  if (!holdable_name(name)) return std::nullopt;
  std::lock_guard<std::mutex> held(lock());
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Status set(std::string_view name, std::string_view value) {
  if (!holdable_name(name)) return fail(fmt::format("无效的环境变量名: {:?}", name));
  if (value.find('\0') != std::string_view::npos)
    return fail(fmt::format("环境变量 {} 的值含有 NUL 字符", name));
  std::lock_guard<std::mutex> held(lock());
  if (::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0)
    return fail(fmt::format("设置环境变量 {} 失败", name));
  return {};
}

void unset(std::string_view name) {
  if (!holdable_name(name)) return;
  std::lock_guard<std::mutex> held(lock());
  ::unsetenv(std::string(name).c_str());
}

bool flag_on(std::string_view name) { return get(name) == std::optional<std::string>("true"); }

Variables snapshot() {
  Variables out;
  std::lock_guard<std::mutex> held(lock());
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    auto eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    out.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return out;
}

std::vector<std::string> to_block(const Variables& variables) {
  std::vector<std::string> block;
  block.reserve(variables.size());
  for (const auto& [name, value] : variables) block.push_back(name + "=" + value);
  return block;
}

void assign(Variables& variables, std::string_view name, std::string_view value) {
  for (auto& [existing, current] : variables) {
    if (existing == name) {
      current = std::string(value);
      return;
    }
  }
  variables.emplace_back(std::string(name), std::string(value));
}

}  // namespace pelmora::environment
