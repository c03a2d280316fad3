/*
 * Keeps the log-on entry as an XDG autostart desktop file below the configuration folder. enable
 * creates the autostart folder and writes the whole file atomically, disable deletes it, and
 * is_enabled reads it back. Each call resolves the path again through entry_file, so the
 * configuration folder is looked up at every operation rather than once.
 */
#include "platform/autostart.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/folders.hpp"
#include "platform/whole_file.hpp"

namespace pelmora::platform {
namespace fs = std::filesystem;
namespace {

// An XDG autostart entry: `<config>/autostart/<name>.desktop`. Desktops skip
// an entry that is hidden or switched off, so is-enabled honours both keys.
class XdgAutostartStore : public AutostartStore {
 public:
  explicit XdgAutostartStore(AutostartEntry entry) : entry_(std::move(entry)) {}

  Status enable() override {
    auto file = entry_file();
    if (!file) return std::move(file).take_error();
    std::error_code ec;
    // create_directories also succeeds when the folder already exists, so enabling twice just
    // rewrites the file.
    fs::create_directories(file->parent_path(), ec);
    if (ec) return fail(ec.message());
    return replace_file_atomically(*file, contents(), 0644);
  }

  Status disable() override {
    auto file = entry_file();
    if (!file) return std::move(file).take_error();
    std::error_code ec;
    // fs::remove reports no error for a file that is not there, which keeps disabling an absent
    // entry from failing.
    fs::remove(*file, ec);
    if (ec) return fail(ec.message());
    return {};
  }

  Result<bool> is_enabled() override {
    auto file = entry_file();
    if (!file) return std::move(file).take_error();
    std::error_code ec;
    // A missing file means off; only a failure to check for it is an error.
    if (!fs::exists(*file, ec)) {
      if (ec) return fail(ec.message());
      return false;
    }
    auto text = read_whole_file(*file);
    if (!text) return fail(fmt::format("{}: {}", file->string(), text.error()));
    const std::string& body = *text;
    // The raw text is compared, so values such as "True" or "0" count as neither hidden nor
    // switched off.
    if (desktop_entry::group_value(body, "Hidden") == "true") return false;
    if (desktop_entry::group_value(body, "X-GNOME-Autostart-enabled") == "false") return false;
    return true;
  }

 private:
  Result<fs::path> entry_file() const {
    auto config = config_dir();
    if (!config) return fail(fmt::format("无法确定配置目录: {}", config.error()));
    return *config / "autostart" / (entry_.name + ".desktop");
  }

  std::string contents() const {
    // The executable becomes the first word of Exec, followed by the arguments in order;
    // exec_value quotes and escapes each word.
    std::vector<std::string> argv{entry_.executable.string()};
    argv.insert(argv.end(), entry_.arguments.begin(), entry_.arguments.end());
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name={}\n"
        "Exec={}\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n",
        entry_.name, desktop_entry::exec_value(argv));
  }

  AutostartEntry entry_;
};

}  // namespace

std::unique_ptr<AutostartStore> open_autostart_store(AutostartEntry entry) {
  return std::make_unique<XdgAutostartStore>(std::move(entry));
}

}  // namespace pelmora::platform
