#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "settings/app_dir.hpp"
#include "settings/config.hpp"

namespace pelmora::settings {

// config.json in the application data directory. Every load migrates and
// rewrites the file unless it already holds the migrated record. One lock serialises every load-migrate-save and every
// read-modify-write, so overlapping writers never lose each other's fields,
// and a save replaces the file through a rename, so a failed write never
// leaves a shortened file behind; the temporary files of saves cut short by
// the end of their process are removed at the next save.
class ConfigStore {
 public:
  explicit ConfigStore(const AppDir& dir) : dir_(dir) {}

  std::filesystem::path path() const;

  Result<Config> load();
  Status save(const Config& config);

  // Loads (with migration), lets `change` edit the record and saves it, all
  // under the one lock. An error from `change` skips the save.
  Result<Config> update(const std::function<Status(Config&)>& change);

  // The record and how its save went.
  struct Kept {
    Config config;
    Status saved;
  };
  // As update, but the record (migrated, then changed) is answered also when
  // it cannot be saved, as in a data directory that can be read but not
  // written; it is saved only when the file does not already hold it.
  Result<Kept> update_keeping(const std::function<void(Config&)>& change);

 private:
  // The record as read and migrated, with the file's text (none when there
  // is no file).
  struct Read {
    Config config;
    std::optional<std::string> text;
    bool settled = false;  // the record an earlier load found this text holding
  };
  Result<Read> read_locked();
  // Saves `config` unless `text` already holds it.
  Status save_if_changed(const Config& config, const std::optional<std::string>& text);
  Result<Config> load_locked();
  Status save_locked(const Config& config);
  static Result<std::string> serialise(const Config& config);
  Status write_text(const std::string& text);

  // The file's text when a load last found it holding its migrated record,
  // and that record: a file unchanged since is not parsed, migrated and
  // serialised again (a large file costs tens of milliseconds at every
  // tunnel start otherwise).
  struct Settled {
    std::string text;
    Config config;
  };

  const AppDir& dir_;
  std::recursive_mutex mutex_;
  std::optional<Settled> settled_;
};

}  // namespace pelmora::settings
