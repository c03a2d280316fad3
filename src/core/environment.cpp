#include "core/environment.hpp"

#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#ifdef _WIN32
#include <windows.h>

#include <cwchar>

#include "core/wide_text.hpp"
#else
extern char** environ;
#endif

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

#ifdef _WIN32
// The process environment of Windows is UTF-16 and kept by the system, not
// the C library (whose _wputenv_s would remove a variable set to the empty
// text); names and values are UTF-8 at our boundary.
std::optional<std::string> read_variable(std::string_view name) {
  const std::wstring wide_name = wide::widen(name);
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return wide::narrow(value);
    }
    value.resize(length);
  }
}

bool write_variable(std::string_view name, const std::string_view* value) {
  const std::wstring wide_name = wide::widen(name);
  if (value == nullptr) return ::SetEnvironmentVariableW(wide_name.c_str(), nullptr) != 0;
  const std::wstring wide_value = wide::widen(*value);
  return ::SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str()) != 0;
}
#else
std::optional<std::string> read_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool write_variable(std::string_view name, const std::string_view* value) {
  if (value == nullptr) return ::unsetenv(std::string(name).c_str()) == 0;
  return ::setenv(std::string(name).c_str(), std::string(*value).c_str(), 1) == 0;
}
#endif

}  // namespace

std::optional<std::string> get(std::string_view name) {
  if (!holdable_name(name)) return std::nullopt;
  std::lock_guard<std::mutex> held(lock());
  return read_variable(name);
}

Status set(std::string_view name, std::string_view value) {
  if (!holdable_name(name)) return fail(fmt::format("无效的环境变量名: {:?}", name));
  if (value.find('\0') != std::string_view::npos)
    return fail(fmt::format("环境变量 {} 的值含有 NUL 字符", name));
  std::lock_guard<std::mutex> held(lock());
  if (!write_variable(name, &value)) return fail(fmt::format("设置环境变量 {} 失败", name));
  return {};
}

void unset(std::string_view name) {
  if (!holdable_name(name)) return;
  std::lock_guard<std::mutex> held(lock());
  write_variable(name, nullptr);
}

bool flag_on(std::string_view name) { return get(name) == std::optional<std::string>("true"); }

Variables snapshot() {
  Variables out;
  std::lock_guard<std::mutex> held(lock());
  // Entries whose name is empty (Windows' "=C:=C:\\dir" folder records) are
  // not variables.
  auto add = [&](std::string_view text) {
    auto eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0) return;
    out.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  };
#ifdef _WIN32
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = block; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1)
    add(wide::narrow(entry));
  if (block != nullptr) ::FreeEnvironmentStringsW(block);
#else
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) add(*entry);
#endif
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
