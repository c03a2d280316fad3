// The launcher's entry point. Until the desktop shell is wired in, the
// launcher runs its core behind the headless shell.
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/core.hpp"
#include "app/dispatcher.hpp"
#include "app/headless_shell.hpp"
#include "app/startup.hpp"

int main(int argc, char** argv) {
  using namespace pelmora::app;
  std::vector<std::string> arguments(argv, argv + argc);
  HeadlessShell shell;
  Core core(shell, arguments);
  Dispatcher dispatcher(core, all_command_bodies());
  if (auto status = app_setup(core); !status) {
    fmt::print(stderr, "Failed to setup app: {}\n", status.error());
    return kExitStartupFailed;
  }
  on_app_ready(core);
  return shell.run();
}
