#include "core/environment.hpp"

#include <functional>
#include <mutex>
#include <unordered_map>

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
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// The variables in the environment's own order, with an index by name so
// that a change costs the same however many variables there are (start-up
// copies every `env_vars` entry of the settings, which may be many).
struct Copy {
  std::mutex lock;
  Variables variables;
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> index;
  std::uint64_t changes = 0;

  Copy() {
    // Entries without a name (Windows keeps "=C:=C:\\dir" records of each
    // drive's folder there) are not variables.
    for (const std::string& entry : os::process_entries()) {
      std::string_view text(entry);
      auto eq = text.find('=');
      if (eq == std::string_view::npos || eq == 0) continue;
      put(text.substr(0, eq), text.substr(eq + 1));
    }
  }

  void put(std::string_view name, std::string_view value) {
    ++changes;
    std::string key = os::name_key(name);
    if (auto it = index.find(key); it != index.end()) {
      variables[it->second].second = std::string(value);
      return;
    }
    index.emplace(std::move(key), variables.size());
    variables.emplace_back(std::string(name), std::string(value));
  }

  const std::string* find(std::string_view name) const {
    auto it = index.find(os::name_key(name));
    return it == index.end() ? nullptr : &variables[it->second].second;
  }

  void remove(std::string_view name) {
    auto it = index.find(os::name_key(name));
    if (it == index.end()) return;
    ++changes;
    const std::size_t at = it->second;
    index.erase(it);
    variables.erase(variables.begin() + static_cast<std::ptrdiff_t>(at));
    for (auto& [_, position] : index)
      if (position > at) --position;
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
  const std::string* value = c.find(name);
  if (value == nullptr) return std::nullopt;
  return *value;
}

Status set(std::string_view name, std::string_view value) {
  if (!holdable_name(name)) return fail(fmt::format("无效的环境变量名: {:?}", name));
  if (value.find('\0') != std::string_view::npos)
    return fail(fmt::format("环境变量 {} 的值含有 NUL 字符", name));
  Copy& c = copy();
  std::lock_guard<std::mutex> held(c.lock);
  c.put(name, value);
  return {};
}

void unset(std::string_view name) {
  if (!holdable_name(name)) return;
  Copy& c = copy();
  std::lock_guard<std::mutex> held(c.lock);
  c.remove(name);
}

bool flag_on(std::string_view name) { return get(name) == std::optional<std::string>("true"); }

Variables snapshot() {
  Copy& c = copy();
  std::lock_guard<std::mutex> held(c.lock);
  return c.variables;
}

std::uint64_t generation() {
  Copy& c = copy();
  std::lock_guard<std::mutex> held(c.lock);
  return c.changes;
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
