#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace pelmora::app {

class Core;

// Exit codes of the launcher.
inline constexpr int kExitOk = 0;
inline constexpr int kExitStartupFailed = 101;

// The set-up step, run on the main thread once the event loop is ready. When
// `data_dir` is given it is used instead of the per-user folder.
Status app_setup(Core& core, const std::filesystem::path* data_dir = nullptr);

// The ready step that follows a successful set-up.
void on_app_ready(Core& core);

// A second start's arguments (program path first) and working directory.
void on_second_instance(Core& core, const std::vector<std::string>& args, const std::string& cwd);

// The file name of the tunnel client that the settings name, or the
// platform's default.
std::string client_file_name(Core& core);

}  // namespace pelmora::app
