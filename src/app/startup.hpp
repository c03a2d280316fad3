#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace pelmora::app {

class LauncherState;

// Exit codes of the launcher.
inline constexpr int kExitOk = 0;
inline constexpr int kExitStartupFailed = 101;

// The set-up step, run on the main thread once the event loop is ready. When
// `data_dir` is given it is used instead of the per-user folder.
Status app_setup(LauncherState& core, const std::filesystem::path* data_dir = nullptr);

// The ready step that follows a successful set-up.
void on_app_ready(LauncherState& core);

// A second start's arguments (program path first) and working directory.
void on_second_instance(LauncherState& core, const std::vector<std::string>& args, const std::string& cwd);

// The file name of the tunnel client that the settings name, or the
// platform's default.
std::string client_file_name(LauncherState& core);

}  // namespace pelmora::app
