#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/launcher_state.hpp"
#include "headless/headless_shell.hpp"
#include "support/temp_dir.hpp"

namespace pelmora::testing {

// A launcher core behind the headless shell with its data directory in a
// temporary folder, and a helper that sends a command and waits for its
// answer.
class CoreFixture {
 public:
  explicit CoreFixture(std::vector<std::string> arguments = {"/opt/pelmora/pelmora_dkz"});

  app::HeadlessShell& shell() { return shell_; }
  app::LauncherState& core() { return *core_; }
  const CommandRegistry& commands() const { return dispatcher_->commands(); }
  const std::filesystem::path& data_dir() const { return data_dir_; }

  // Sends `name` with `args` through the dispatcher and waits for the
  // answer; a name no one handles answers the not-found text.
  Result<Json> invoke(const std::string& name, const Json& args = Json::object());

  // Runs what waits for the main thread (tray rebuilds settle at once
  // here), then answers how often the tray menu was replaced.
  int tray_rebuilds();

 private:
  TempDir temp_;
  std::filesystem::path data_dir_;
  app::HeadlessShell shell_;
  std::unique_ptr<app::LauncherState> core_;
  std::unique_ptr<app::Dispatcher> dispatcher_;
};

}  // namespace pelmora::testing
