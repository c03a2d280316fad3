#include "core/environment.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "core/environment_system.hpp"

namespace pelmora::environment {
namespace {

// The launcher's environment: a copy of the process environment taken at
// the first use, which comes in `main` before any other thread exists. It is
// the one source for our own code and for every child; the real environment
// is never written after that, because the HTTP library, GLib and WebKit
// read it with getenv on threads of their own, and setenv under a reader can
// free the text it is reading.
struct Copy {
  std::mutex lock;
  Variables variables;

  Copy() {
    // Entries without a name (Windows keeps "=C:=C:\\dir" records of each
    // drive's folder there) are not variables.
    for (const std::string& text : os::process_entries()) {
      auto eq = text.find('=');
      if (eq == std::string::npos || eq == 0) continue;
      assign(variables, std::string_view(text).substr(0, eq), std::string_view(text).substr(eq + 1));
    }
  }

  Variables::iterator find(std::string_view name) {
    return std::find_if(variables.begin(), variables.end(),
                        [&](const auto& entry) { return os::same_name(entry.first, name); });
  }
};

Copy& copy() {
  static Copy instance;
  return instance;
}

bool holdable_name(std::string_view name) {
  return !name.empty() && name.find('=') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> get(std::string_view name) {
  if (!holdable_name(name)) return std::nullopt;
  Copy& c = copy();
  std::lock_guard<std::mutex> held(c.lock);
  auto it = c.find(name);
  if (it == c.variables.end()) return std::nullopt;
  return it->second;
}

Status set(std::string_view name, std::string_view value) {
  if (!holdable_name(name)) return fail(fmt::format("无效的环境变量名: {:?}", name));
  if (value.find('\0') != std::string_view::npos)
    return fail(fmt::format("环境变量 {} 的值含有 NUL 字符", name));
  Copy& c = copy();
  std::lock_guard<std::mutex> held(c.lock);
  assign(c.variables, name, value);
  return {};
}

void unset(std::string_view name) {
  if (!holdable_name(name)) return;
  Copy& c = copy();
  std::lock_guard<std::mutex> held(c.lock);
  if (auto it = c.find(name); it != c.variables.end()) c.variables.erase(it);
}

bool flag_on(std::string_view name) { return get(name) == std::optional<std::string>("true"); }

Variables snapshot() {
  Copy& c = copy();
  std::lock_guard<std::mutex> held(c.lock);
  return c.variables;
}

std::vector<std::string> to_block(const Variables& variables) {
  std::vector<std::string> block;
  block.reserve(variables.size());
  for (const auto& [name, value] : variables) block.push_back(name + "=" + value);
  return block;
}

void assign(Variables& variables, std::string_view name, std::string_view value) {
  for (auto& [existing, current] : variables) {
    if (os::same_name(existing, name)) {
      current = std::string(value);
      return;
    }
  }
  variables.emplace_back(std::string(name), std::string(value));
}

}  // namespace pelmora::environment
