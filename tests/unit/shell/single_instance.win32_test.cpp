#include "shell/logic/single_instance.hpp"

#include <windows.h>

#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/environment.hpp"
#include "platform/process.hpp"
#include "support/handoff_inbox.hpp"
#include "support/instance_race.hpp"
#include "support/temp_dir.hpp"

// The named mutex and the named pipe, with real second starts.
namespace pelmora::shell {
namespace {

using testing::HandoffInbox;

// A second start is a real process: it hands its arguments over the pipe
// and exits with 0, and the running instance takes them.
TEST(SingleInstanceWindows, SecondProcessHandsOverAndExitsZero) {
  testing::TempDir temp;
  auto first = InstanceStart::begin(temp.path(), {});
  ASSERT_TRUE(first && first->guard) << (first ? "" : first.error());
  HandoffInbox inbox;
  first->guard->serve(inbox.deliver());

  testing::write_file(temp.path() / "go", "");
  platform::LaunchSpec probe{PELMORA_INSTANCE_PROBE, {temp.path().string(), "2"}, environment::snapshot()};
  auto second = platform::run_program(probe, std::chrono::seconds(30));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->exit_code, 0);
  EXPECT_EQ(second->standard_output, "handed\n");
  auto received = inbox.wait();
  ASSERT_TRUE(received);
  ASSERT_EQ(received->args.size(), 1u);
  EXPECT_EQ(received->cwd, "/");
}

// Connections that say nothing, or half a message, hold up neither the
// next start's hand-off nor the instance.
TEST(SingleInstanceWindows, SilentPipeClientsHoldUpNoHandoff) {
  testing::TempDir temp;
  auto first = InstanceStart::begin(temp.path(), {});
  ASSERT_TRUE(first && first->guard);
  HandoffInbox inbox;
  first->guard->serve(inbox.deliver(), std::chrono::minutes(5));

  const std::wstring name = instance_endpoint(temp.path()).wstring();
  std::vector<HANDLE> silent;
  for (int i = 0; i < 2; ++i) {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    // The next pipe instance comes once the guard has taken the last client.
    for (int tries = 0; pipe == INVALID_HANDLE_VALUE && tries < 20; ++tries) {
      pipe = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (pipe == INVALID_HANDLE_VALUE) ::WaitNamedPipeW(name.c_str(), 200);
    }
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    silent.push_back(pipe);
  }
  DWORD written = 0;
  ::WriteFile(silent.back(), "{\"args\": [", 10, &written, nullptr);

  const Handoff mine{{"C:\\Program Files\\Pelmora\\pelmora.exe", "pelmora://start?id=1", "中文 \"quoted\""}, "C:\\"};
  auto second = InstanceStart::begin(temp.path(), mine);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->handed_over);
  auto received = inbox.wait();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->args, mine.args);
  for (HANDLE pipe : silent) ::CloseHandle(pipe);
}

// Starts released together: one becomes the instance, every other hands
// over to it.
TEST(SingleInstanceWindows, RacingStartsElectOne) {
  constexpr int kStarts = 4;
  testing::TempDir temp;
  platform::LaunchSpec probe{PELMORA_INSTANCE_PROBE, {temp.path().string(), std::to_string(kStarts)},
                             environment::snapshot()};
  testing::expect_one_elected(probe, temp.path(), kStarts);
}

// An instance that ended (its mutex released, its pipe gone) leaves the
// next start the instance.
TEST(SingleInstanceWindows, EndedInstanceLeavesTheNextStartTheInstance) {
  testing::TempDir temp;
  {
    auto first = InstanceStart::begin(temp.path(), {});
    ASSERT_TRUE(first && first->guard);
  }
  auto next = InstanceStart::begin(temp.path(), {});
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(next->guard);
}

}  // namespace
}  // namespace pelmora::shell
