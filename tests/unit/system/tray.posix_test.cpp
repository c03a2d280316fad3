#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <string>

#include "app/tray_handlers.hpp"
#include "core/environment.hpp"
#include "support/process_census.hpp"
#include "support/tunnel_fixture.hpp"

namespace pelmora {
namespace {

using testing::eventually;
using testing::TunnelFixture;

// The quit ends the process when it gives up on its clients, so the test
// runs in a child that writes what it saw to a pipe before it leaves.
TEST(TrayQuit, EndsEveryClientEvenWhileEveryWorkerIsBusyAndOnlyThenExits) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    std::string seen;
    {
      TunnelFixture fixture;
      std::vector<pid_t> pids;
      for (std::string id : {"1", "2"}) {
        (void)environment::set("FAKE_FRPC_SCRIPT_" + id, "pid\nsleep forever");
        (void)fixture.start(id, id);
        pid_t pid = 0;
        eventually([&] {
          for (const auto& message : fixture.messages("frpc-log-" + id))
            if (message.starts_with("PID ")) pid = std::stoi(message.substr(4));
          return pid != 0;
        });
        pids.push_back(pid);
      }
      // Long commands (a login wait, a download) hold every worker.
      std::promise<void> release;
      std::shared_future<void> released = release.get_future().share();
      for (int i = 0; i < 64; ++i) fixture.core().tasks().post([released] { released.wait(); });

      app::handle_tray_menu_event(fixture.core(), "quit_with_frpc", {std::chrono::seconds(5), std::chrono::milliseconds(0)});
      fixture.shell().run_pending();
      seen += fixture.shell().exit_code() == 0 ? "exit " : "no-exit ";
      for (pid_t pid : pids) seen += pid != 0 && !testing::process_alive(pid) ? "ended " : "alive ";
      release.set_value();
    }
    (void)!::write(report[1], seen.data(), seen.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string seen;
  char buffer[256];
  for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, got);
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  // Nothing at all: the launcher left without having ended its clients.
  EXPECT_EQ(seen, "exit ended ended ");
}

}  // namespace
}  // namespace pelmora
