/*
 * Keeps the settings record in config.json under the application data directory, with one
 * recursive lock per store around every public call. read_locked turns the file into a record, or
 * gives the defaults when there is no file. load_locked writes the migrated record back unless the
 * file already holds its exact serialised text; in that case it caches the text and the record in
 * settled_, so an unchanged file is neither parsed nor migrated again. Every write goes through
 * write_text and replace_file, which clear temporaries left by processes that ended mid-save and
 * then replace the file, under a process-wide mutex.
 */
#include "settings/config_store.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "platform/atomic_file.hpp"
#include "platform/process.hpp"
#include "platform/whole_file.hpp"

namespace pelmora::settings {
namespace fs = std::filesystem;
namespace {

// Saves of every store in the process, so that no save takes another's
// temporary file for a stale one.
std::mutex& process_saves() {
  // A function-local static is built on first use, so every store in the process shares this one
  // mutex whatever the order of static initialisation.
  static std::mutex saves;
  return saves;
}

// The pid in a name of the form config.json.<pid>.<n>.tmp, the naming of
// this store's temporary files.
std::optional<std::uint32_t> temporary_owner(const std::string& name, const std::string& target) {
  // For target config.json (11 characters), config.json.1234.7.tmp (22 characters) passes: it is
  // longer than 16, starts with config.json. and ends with .tmp. The middle taken below is then
  // the 6 characters 1234.7, split at its first dot into pid 1234 and counter 7.
  if (name.size() <= target.size() + 5 || name.compare(0, target.size() + 1, target + ".") != 0 ||
      !name.ends_with(".tmp"))
    return std::nullopt;
  std::string_view middle(name);
  middle = middle.substr(target.size() + 1, middle.size() - target.size() - 5);
  const auto dot = middle.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view pid = middle.substr(0, dot);
  const std::string_view counter = middle.substr(dot + 1);
  auto digits = [](std::string_view text) {
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(pid) || !digits(counter)) return std::nullopt;
  const long long value = std::stoll(std::string(pid));
  // At most ten digits keeps stoll inside long long; zero and values above INT32_MAX are not taken
  // as pids, so the cast below keeps the value unchanged.
  if (value <= 0 || value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Temporary files that a save interrupted by the end of its process left
// beside `target`: ours (no save of this process is running) and those of
// processes that have gone. Files of any other naming stay.
void remove_stale_temporaries(const fs::path& target) {
  const std::string base = target.filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    auto owner = temporary_owner(it->path().filename().string(), base);
    // Our own temporaries are removed because the caller holds process_saves, so no save of this
    // process is writing one now; those of another live process are kept.
    if (!owner || (*owner != platform::current_process_id() && platform::process_exists(*owner))) continue;
    std::error_code ignored;
    // symlink_status does not follow links, so only regular files are removed and a link of that
    // name stays; errors of both calls are ignored.
    if (fs::is_regular_file(it->symlink_status(ignored))) fs::remove(it->path(), ignored);
  }
}

// Writes `text` to a new file beside `target` and renames it over `target`.
Status replace_file(const fs::path& target, const std::string& text) {
  static std::atomic<unsigned> counter{0};
  // Held through clean-up and write, so the clean-up never removes a temporary that another store
  // of this process is still writing.
  std::lock_guard<std::mutex> held(process_saves());
  remove_stale_temporaries(target);
  fs::path temporary = target;
  temporary += fmt::format(".{}.{}.tmp", platform::current_process_id(), counter.fetch_add(1));
  return platform::replace_file_through(temporary, target, text, 0644);
}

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

// The lock spans load, change and save, so no other call on this store writes in between; being
// recursive, it also lets `change` call this store again on the same thread.
Result<Config> ConfigStore::update(const std::function<Status(Config&)>& change) {
  std::lock_guard<std::recursive_mutex> held(mutex_);
  auto config = load_locked();
  if (!config) return config;
  if (auto status = change(*config); !status) return std::move(status).take_error();
  if (auto status = save_locked(*config); !status) return std::move(status).take_error();
  return config;
}

// read_locked rather than load_locked: migration and change are written together by the one
// save_if_changed, and a failed save is carried in Kept instead of failing the call.
Result<ConfigStore::Kept> ConfigStore::update_keeping(const std::function<void(Config&)>& change) {
  std::lock_guard<std::recursive_mutex> held(mutex_);
  auto read = read_locked();
  if (!read) return std::move(read).take_error();
  change(read->config);
  Status saved = save_if_changed(read->config, read->text);
  return Kept{std::move(read->config), std::move(saved)};
}

// Any error while querying the file's status counts as no file, which gives the default record
// with no text, so a later save_if_changed always writes.
Result<ConfigStore::Read> ConfigStore::read_locked() {
  const fs::path file = path();
  std::error_code ec;
  const auto status = fs::status(file, ec);
  if (ec || !fs::exists(status)) return Read{default_config(), std::nullopt};
  auto text = platform::read_whole_file(file);
  if (!text) return fail(fmt::format("读取配置文件失败: {}", text.error()));
  // The cached record is reused only for text equal to what the last settled load saw, and this
  // check comes before the UTF-8 check and the parse.
  if (settled_ && settled_->text == *text) return Read{settled_->config, std::move(*text), true};
  if (!utf8::is_valid(*text)) return fail("读取配置文件失败: stream did not contain valid UTF-8");
  auto parsed = parse_config(*text);
  if (!parsed) return fail(fmt::format("解析配置文件失败: {}", parsed.error()));
  Config config = std::move(*parsed);
  migrate(config);
  return Read{std::move(config), std::move(*text)};
}

Status ConfigStore::save_if_changed(const Config& config, const std::optional<std::string>& text) {
  auto serialised = serialise(config);
  if (!serialised) return std::move(serialised).take_error();
  // A file that already holds the record is left as it is.
  if (text && *serialised == *text) return {};
  return write_text(*serialised);
}

Result<Config> ConfigStore::load_locked() {
  auto read = read_locked();
  if (!read) return std::move(read).take_error();
  if (read->settled) return std::move(read->config);
  auto serialised = serialise(read->config);
  if (!serialised) return std::move(serialised).take_error();
  // No file (no text), or text that differs from the serialised record, such as an older layout,
  // falls through to the write below.
  if (read->text && *serialised == *read->text) {
    // The file holds its migrated record: what a later read of the same
    // text would give.
    settled_ = Settled{std::move(*serialised), read->config};
    return std::move(read->config);
  }
  // settled_ is not set after this write; the next load parses the written text, finds it equal
  // and caches it then.
  if (auto status = write_text(*serialised); !status) return std::move(status).take_error();
  return std::move(read->config);
}

Status ConfigStore::save_locked(const Config& config) {
  auto text = serialise(config);
  if (!text) return std::move(text).take_error();
  return write_text(*text);
}

// An exception thrown while converting to JSON becomes an error answer instead of leaving the
// locked caller.
Result<std::string> ConfigStore::serialise(const Config& config) {
  try {
    return to_json_text(config);
  } catch (const std::exception& e) {
    return fail(fmt::format("序列化配置失败: {}", e.what()));
  }
}

Status ConfigStore::write_text(const std::string& text) {
  const fs::path file = path();
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail(fmt::format("创建配置目录失败: {}", ec.message()));
  if (auto status = replace_file(file, text); !status)
    return fail(fmt::format("保存配置文件失败: {}", status.error()));
  return {};
}

}  // namespace pelmora::settings
