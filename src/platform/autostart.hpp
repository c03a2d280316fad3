#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace pelmora::platform {

// The user's log-on start entry of one program. Each operation succeeds or
// fails with the operating system's text.
class AutostartStore {
 public:
  virtual ~AutostartStore() = default;
  // Creates the entry or switches it on.
  virtual Status enable() = 0;
  // Removes the entry; an absent entry is not an error.
  virtual Status disable() = 0;
  // True when the entry is present and switched on.
  virtual Result<bool> is_enabled() = 0;
};

struct AutostartEntry {
  std::string name;  // names the entry (a file name on Linux)
  std::filesystem::path executable;
  std::vector<std::string> arguments;
};

// The store of the current user's log-on entries, for `entry`.
std::unique_ptr<AutostartStore> open_autostart_store(AutostartEntry entry);

}  // namespace pelmora::platform
