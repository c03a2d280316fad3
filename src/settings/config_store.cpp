#include "settings/config_store.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <fstream>
#include <sstream>

#include "platform/atomic_file.hpp"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace pelmora::settings {
namespace fs = std::filesystem;
namespace {

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

#ifdef _WIN32
Status replace_file(const fs::path& target, const std::string& text) {
  return platform::replace_file_atomically(target, text, 0644);
}

Result<std::string> read_whole_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(os_error(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail(os_error(errno));
  return text.str();
}
#else

// Writes `text` to a new file beside `target` and renames it over `target`.
Status replace_file(const fs::path& target, const std::string& text) {
  static std::atomic<unsigned> counter{0};
  fs::path temporary = target;
  temporary += fmt::format(".{}.{}.tmp", ::getpid(), counter.fetch_add(1));
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(os_error(errno));
  const char* data = text.data();
  std::size_t left = text.size();
  int error = 0;
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return fail(os_error(error));
  }
  return {};
}

Result<std::string> read_whole_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error(errno));
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      ::close(fd);
      return fail(os_error(error));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}
#endif

}  // namespace

fs::path ConfigStore::path() const { return dir_.get() / "config.json"; }

Result<Config> ConfigStore::load() {
  std::lock_guard<std::recursive_mutex> held(mutex_);
  return load_locked();
}

Status ConfigStore::save(const Config& config) {
  std::lock_guard<std::recursive_mutex> held(mutex_);
  return save_locked(config);
}

Result<Config> ConfigStore::update(const std::function<Status(Config&)>& change) {
  std::lock_guard<std::recursive_mutex> held(mutex_);
  auto config = load_locked();
  if (!config) return config;
  if (auto status = change(*config); !status) return std::move(status).take_error();
  if (auto status = save_locked(*config); !status) return std::move(status).take_error();
  return config;
}

Result<Config> ConfigStore::load_locked() {
  const fs::path file = path();
  std::error_code ec;
  const auto status = fs::status(file, ec);
  if (ec || !fs::exists(status)) {
    Config fresh = default_config();
    if (auto status = save_locked(fresh); !status) return std::move(status).take_error();
    return fresh;
  }
  auto text = read_whole_file(file);
  if (!text) return fail(fmt::format("读取配置文件失败: {}", text.error()));
  if (!utf8::is_valid(*text)) return fail("读取配置文件失败: stream did not contain valid UTF-8");
  auto parsed = parse_config(*text);
  if (!parsed) return fail(fmt::format("解析配置文件失败: {}", parsed.error()));
  Config config = std::move(*parsed);
  migrate(config);
  if (auto status = save_locked(config); !status) return std::move(status).take_error();
  return config;
}

Status ConfigStore::save_locked(const Config& config) {
  const fs::path file = path();
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail(fmt::format("创建配置目录失败: {}", ec.message()));
  std::string text;
  try {
    text = to_json_text(config);
  } catch (const std::exception& e) {
    return fail(fmt::format("序列化配置失败: {}", e.what()));
  }
  if (auto status = replace_file(file, text); !status)
    return fail(fmt::format("保存配置文件失败: {}", status.error()));
  return {};
}

}  // namespace pelmora::settings
