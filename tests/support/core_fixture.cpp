/*
 * Builds a launcher core over a headless shell, with its data folder inside a temporary directory,
 * and runs commands through the dispatcher. invoke() waits on a promise until the command's
 * completion callback fills it.
 */
#include "support/core_fixture.hpp"

#include <future>

#include "app/command_table.hpp"

namespace pelmora::testing {

// Members are built in the order the header declares them: temp_ before data_dir_, and shell_
// before core_. core_ comes before dispatcher_, which takes the core's tasks and its command
// table.
CoreFixture::CoreFixture(std::vector<std::string> arguments)
    : data_dir_(temp_.path() / "data" / "com.pm-dkz.app"),
      core_(std::make_unique<app::LauncherState>(shell_, std::move(arguments))),
      dispatcher_(std::make_unique<app::Dispatcher>(core_->tasks(), app::launcher_commands(*core_))) {
  (void)core_->app_dir().init_at(data_dir_);
  // Zero timings let tray rebuilds take place as soon as run_pending() runs, so tray_rebuilds()
  // can count them at once.
  core_->tray_refresh().set_timing({std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
}

int CoreFixture::tray_rebuilds() {
  shell_.run_pending();
  return shell_.tray_rebuilds();
}

Result<Json> CoreFixture::invoke(const std::string& name, const Json& args) {
  // The promise is held through a shared_ptr so the callback lambda stays copyable, since a
  // promise can only be moved. The promise then lives as long as any copy of the callback.
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto answer = promise->get_future();
  if (!dispatcher_->dispatch(name, args, [promise](Result<Json> result) { promise->set_value(std::move(result)); }))
    return fail(app::Dispatcher::not_found_text(name));
  return answer.get();
}

}  // namespace pelmora::testing
