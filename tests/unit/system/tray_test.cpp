/*
 * Drives the tray handlers against a tunnel fixture whose fake client processes report their pid
 * and then keep running. Each test starts tunnels through start_reporting_pid, fires menu or icon
 * events at the core, and checks the shell's events, scripts, exit code and tray menu along with
 * process liveness. Quits post their exit to the shell, so tests call run_pending before checking
 * the exit code.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "app/tray_handlers.hpp"
#include "core/environment.hpp"
#include "support/process_census.hpp"
#include "support/tunnel_fixture.hpp"

namespace pelmora {
namespace {

using testing::eventually;
using testing::TunnelFixture;

// Starts tunnel `id` whose client reports its process id, and answers that id.
pid_t start_reporting_pid(TunnelFixture& fixture, const std::string& id) {
  // The script tells the fake client for tunnel id to print its pid and then stay alive.
  EXPECT_TRUE(environment::set("FAKE_FRPC_SCRIPT_" + id, "pid\nsleep forever").ok());
  auto started = fixture.start(id, id);
  EXPECT_TRUE(started.ok()) << "tunnel " << id << ": " << started.error();
  pid_t pid = 0;
  // Returns 0 when the start fails, which the callers' ASSERT_NE(..., 0) then catches.
  if (!started.ok()) return pid;
  // Polls the tunnel's log messages for a "PID <n>" line; substr(4) skips the "PID " prefix.
  eventually([&] {
    for (const auto& message : fixture.messages("frpc-log-" + id))
      if (message.starts_with("PID ")) pid = std::stoi(message.substr(4));
    return pid != 0;
  });
  return pid;
}

// A quit that does not wait for the page.
const app::QuitBudgets kNoPageWait{std::chrono::seconds(5), std::chrono::milliseconds(0)};

int count_events(TunnelFixture& fixture, const std::string& name) {
  int count = 0;
  // Each matching event adds true, which counts as 1.
  for (const auto& event : fixture.shell().events()) count += event.name == name;
  return count;
}

std::vector<std::string> submenu_titles(const system::TrayMenu& menu) {
  std::vector<std::string> titles;
  for (const auto& item : menu)
    if (item.kind == system::TrayItem::Kind::Submenu) titles.push_back(item.text);
  return titles;
}

// The menu is built from the process registry, so it tracks which tunnels are running, with the
// name the fixture gives tunnel 12.
TEST(TrayHandlers, MenuFollowsTheRegistry) {
  TunnelFixture fixture;
  EXPECT_EQ(system::current_tray_menu(fixture.core().frpc_processes()), system::build_tray_menu({}));
  ASSERT_NE(start_reporting_pid(fixture, "12"), 0);
  auto menu = system::current_tray_menu(fixture.core().frpc_processes());
  EXPECT_EQ(menu, system::build_tray_menu({{"12", "隧道 12"}}));
}

// Only the running tunnel 12 emits "tray-copy-link" with its remote address; the unknown id 99 and
// the empty id emit nothing.
TEST(TrayHandlers, CopyLinkEmitsTheRemoteOfARunningTunnel) {
  TunnelFixture fixture;
  ASSERT_NE(start_reporting_pid(fixture, "12"), 0);
  app::handle_tray_menu_event(fixture.core(), "copy_link_12");
  app::handle_tray_menu_event(fixture.core(), "copy_link_99");
  app::handle_tray_menu_event(fixture.core(), "copy_link_");
  std::vector<Json> payloads;
  for (const auto& event : fixture.shell().events())
    if (event.name == "tray-copy-link") payloads.push_back(event.payload);
  EXPECT_EQ(payloads, std::vector<Json>{Json("node.example:12")});
}

// The rebuild count is taken after the start, so EXPECT_GT shows that the stop itself rebuilt the
// tray.
TEST(TrayHandlers, StopEndsTheTreeRebuildsAndTellsThePage) {
  TunnelFixture fixture;
  const pid_t pid = start_reporting_pid(fixture, "12");
  ASSERT_NE(pid, 0);
  const int rebuilds = fixture.tray_rebuilds();

  app::handle_tray_menu_event(fixture.core(), "stop_12");
  ASSERT_TRUE(eventually([&] { return count_events(fixture, "tunnels-stopped") == 1; }));
  EXPECT_FALSE(testing::process_alive(pid));
  EXPECT_FALSE(fixture.core().frpc_processes().contains("12"));
  EXPECT_GT(fixture.tray_rebuilds(), rebuilds);
  EXPECT_EQ(fixture.shell().tray_menu(), system::build_tray_menu({}));
  EXPECT_EQ(system::current_tray_menu(fixture.core().frpc_processes()), system::build_tray_menu({}));
  // The "tunnels-stopped" event carries a null payload.
  EXPECT_EQ(fixture.shell().events().back().payload, nullptr);

  // An id that is not running still rebuilds and tells the page.
  app::handle_tray_menu_event(fixture.core(), "stop_77");
  EXPECT_TRUE(eventually([&] { return count_events(fixture, "tunnels-stopped") == 2; }));
}

TEST(TrayHandlers, QuitWithTunnelsStopsEveryOneThenExits) {
  TunnelFixture fixture;
  std::vector<pid_t> pids;
  for (const char* id : {"1", "2", "3"}) pids.push_back(start_reporting_pid(fixture, id));
  ASSERT_EQ(std::count(pids.begin(), pids.end(), 0), 0) << "a tunnel reported no process id";
  ASSERT_EQ(submenu_titles(system::current_tray_menu(fixture.core().frpc_processes())).size(), 3u);

  // A kill budget no loaded machine runs out of: past it the launcher
  // leaves at once, which would end this test before it looks.
  app::handle_tray_menu_event(fixture.core(), "quit_with_frpc", app::QuitBudgets{std::chrono::minutes(2), std::chrono::milliseconds(0)});
  // The exit is posted to the shell, so nothing exits until the pending work runs.
  fixture.shell().run_pending();
  EXPECT_EQ(fixture.shell().exit_code(), 0);
  for (pid_t pid : pids) EXPECT_FALSE(testing::process_alive(pid)) << pid;
  EXPECT_TRUE(fixture.core().frpc_processes().snapshot().empty());
}

// With kNoPageWait the exit happens on run_pending, and the client process survives it.
TEST(TrayHandlers, QuitKeepingTunnelsLeavesThemRunning) {
  TunnelFixture fixture;
  const pid_t pid = start_reporting_pid(fixture, "5");
  app::handle_tray_menu_event(fixture.core(), "quit_keep_frpc", kNoPageWait);
  fixture.shell().run_pending();
  EXPECT_EQ(fixture.shell().exit_code(), 0);
  EXPECT_TRUE(testing::process_alive(pid));
}

// The page writes its log when it goes; a quit from the tray tells it
// first and ends once the page has had its time, or at once without a page.
TEST(TrayHandlers, QuitLetsThePageWriteItsStorageFirst) {
  // With an hour of page wait no exit happens yet. Instead one script goes to the page, hooking
  // 'pagehide' and calling exit_app itself. With no page wait the exit waits only for run_pending,
  // and with no main window it happens at once.
  for (const char* id : {"quit_with_frpc", "quit_keep_frpc"}) {
    TunnelFixture fixture;
    const auto scripts = fixture.shell().scripts().size();
    app::handle_tray_menu_event(fixture.core(), id, {std::chrono::seconds(5), std::chrono::hours(1)});
    fixture.shell().run_pending();
    EXPECT_FALSE(fixture.shell().exit_code()) << id;
    ASSERT_EQ(fixture.shell().scripts().size(), scripts + 1) << id;
    const std::string told = fixture.shell().scripts().back();
    EXPECT_NE(told.find("'pagehide'"), std::string::npos) << told;
    EXPECT_NE(told.find("invoke('exit_app')"), std::string::npos) << told;

    TunnelFixture quick;
    app::handle_tray_menu_event(quick.core(), id, kNoPageWait);
    EXPECT_FALSE(quick.shell().exit_code()) << id;
    quick.shell().run_pending();
    EXPECT_EQ(quick.shell().exit_code(), 0) << id;

    TunnelFixture windowless;
    windowless.shell().set_main_window(false);
    app::handle_tray_menu_event(windowless.core(), id, {std::chrono::seconds(5), std::chrono::hours(1)});
    EXPECT_EQ(windowless.shell().exit_code(), 0) << id;
  }
}

// "show" counts only while a main window exists.
TEST(TrayHandlers, ShowAndUnknownItems) {
  TunnelFixture fixture;
  app::handle_tray_menu_event(fixture.core(), "show");
  EXPECT_EQ(fixture.shell().main_window_shown(), 1);
  fixture.shell().set_main_window(false);
  app::handle_tray_menu_event(fixture.core(), "show");
  EXPECT_EQ(fixture.shell().main_window_shown(), 1);

  const auto events = fixture.shell().events().size();
  // Ids must match exactly, so a different case, a trailing space, the bare "quit" and the
  // placeholder item all do nothing.
  for (const char* id : {"Show", "quit", "no_tunnels", "", "quit_with_frpc "})
    app::handle_tray_menu_event(fixture.core(), id);
  EXPECT_EQ(fixture.shell().events().size(), events);
  EXPECT_FALSE(fixture.shell().exit_code());
}

TEST(TrayHandlers, OnlyAReleasedLeftClickOrTheSecondaryActivationShowsTheWindow) {
  using Event = system::TrayIconEvent;
  using Kind = Event::Kind;
  using Button = Event::Button;
  using State = Event::ButtonState;
  // Only a released left click or a secondary activation, with any button, shows the window.
  const std::pair<Event, bool> cases[] = {
      {{Kind::Click, Button::Left, State::Up}, true},
      {{Kind::Click, Button::Left, State::Down}, false},
      {{Kind::Click, Button::Right, State::Up}, false},
      {{Kind::Click, Button::Middle, State::Up}, false},
      {{Kind::DoubleClick, Button::Left, State::Up}, false},
      {{Kind::Enter, Button::Left, State::Up}, false},
      {{Kind::Move, Button::Left, State::Up}, false},
      {{Kind::Leave, Button::Left, State::Up}, false},
      {{Kind::SecondaryActivate, Button::Middle, State::Up}, true},
  };
  testing::CoreFixture fixture;
  int shown = 0;
  for (const auto& [event, shows] : cases) {
    app::handle_tray_icon_event(fixture.core(), event);
    shown += shows;
    EXPECT_EQ(fixture.shell().main_window_shown(), shown) << static_cast<int>(event.kind);
  }
}

// Runs the real shell loop on its own thread with short 20 ms and 200 ms refresh timing.
// request_exit stops the loop before the join.
TEST(TrayHandlers, RebuildSettlesOnARunningMainLoop) {
  TunnelFixture fixture;
  fixture.core().tray_refresh().set_timing({std::chrono::milliseconds(20), std::chrono::milliseconds(200)});
  std::thread loop([&] { fixture.shell().run(); });
  ASSERT_NE(start_reporting_pid(fixture, "4"), 0);
  ASSERT_NE(start_reporting_pid(fixture, "5"), 0);
  EXPECT_TRUE(eventually([&] {
    return fixture.shell().tray_menu() == system::build_tray_menu({{"4", "隧道 4"}, {"5", "隧道 5"}});
  }));
  fixture.shell().request_exit(0);
  loop.join();
}

}  // namespace
}  // namespace pelmora
