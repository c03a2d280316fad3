#include "platform/autostart.hpp"

#include "platform/win32_registry.hpp"
#include "platform/win32_text.hpp"

namespace pelmora::platform {
namespace {

constexpr std::wstring_view kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Where Explorer's start-up settings record an entry that the user switched
// off: the first byte of its value is odd then.
constexpr std::wstring_view kApprovedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// A value named after the program under the current user's Run key, holding
// the quoted executable and its arguments, the way Windows runs it at
// log-on.
class RunKeyAutostartStore : public AutostartStore {
 public:
  explicit RunKeyAutostartStore(AutostartEntry entry)
      : name_(win32::widen(entry.name)), command_(command_of(entry)) {}

  Status enable() override {
    if (auto written = win32::set_user_string(kRunKey, name_, command_); !written) return written;
    // An entry that the user switched off in the start-up settings would
    // stay off: it is switched on again.
    auto approved = win32::user_bytes(kApprovedKey, name_);
    if (approved && *approved && switched_off(**approved)) return win32::delete_user_value(kApprovedKey, name_);
    return {};
  }

  Status disable() override {
    if (auto removed = win32::delete_user_value(kRunKey, name_); !removed) return removed;
    return win32::delete_user_value(kApprovedKey, name_);
  }

  Result<bool> is_enabled() override {
    auto command = win32::user_string(kRunKey, name_);
    if (!command) return std::move(command).take_error();
    if (!*command) return false;
    auto approved = win32::user_bytes(kApprovedKey, name_);
    if (!approved) return std::move(approved).take_error();
    return !(*approved && switched_off(**approved));
  }

 private:
  static bool switched_off(const std::vector<unsigned char>& approved) {
    return !approved.empty() && (approved[0] & 1) != 0;
  }

  static std::wstring command_of(const AutostartEntry& entry) {
    // The executable always in quotes, as a path with blanks needs.
    std::wstring command = L"\"" + entry.executable.wstring() + L"\"";
    for (const auto& argument : entry.arguments) command += L" " + win32::quote_argument(win32::widen(argument));
    return command;
  }

  std::wstring name_;
  std::wstring command_;
};

}  // namespace

std::unique_ptr<AutostartStore> open_autostart_store(AutostartEntry entry) {
  return std::make_unique<RunKeyAutostartStore>(std::move(entry));
}

}  // namespace pelmora::platform
