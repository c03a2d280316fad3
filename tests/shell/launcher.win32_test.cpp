// The Windows launcher as a user starts it, under Wine: the program built
// with its resources, which has no web engine yet.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/environment.hpp"
#include "platform/process.hpp"
#include "shell/logic/manifest.hpp"
#include "shell/logic/single_instance.hpp"

namespace pelmora {
namespace {

using namespace std::chrono_literals;

Result<platform::ProgramOutput> run_launcher(std::vector<std::string> arguments) {
  platform::LaunchSpec spec{PELMORA_LAUNCHER, std::move(arguments), environment::snapshot()};
  return platform::run_program(spec, 60s);
}

TEST(WindowsLauncher, WithoutAWebEngineSaysWhatIsMissingAndExitsWith101) {
  auto ran = run_launcher({});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_FALSE(ran->timed_out);
  EXPECT_EQ(ran->exit_code, 101) << ran->standard_error;
  EXPECT_NE(ran->standard_error.find("缺少网页引擎 Microsoft Edge WebView2"), std::string::npos)
      << ran->standard_error;
}

// A second start hands its arguments to the running instance; those beyond
// the ANSI code page arrive as they were given.
TEST(WindowsLauncher, HandsItsArgumentsOverInUtf8) {
  auto dir = shell::instance_socket_dir(shell::manifest::identity().identifier);
  ASSERT_TRUE(dir) << dir.error();
  auto start = shell::InstanceStart::begin(*dir, {{"test"}, "C:\\"});
  ASSERT_TRUE(start) << start.error();
  ASSERT_FALSE(start->handed_over) << "another launcher is running";
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<shell::Handoff> handoffs;
  start->guard->serve([&](shell::Handoff handoff) {
    std::lock_guard<std::mutex> held(mutex);
    handoffs.push_back(std::move(handoff));
    arrived.notify_all();
  });

  const std::vector<std::string> arguments = {"隧道", "pelmora://open?名称=测试 1", "Müller \"quoted\""};
  auto ran = run_launcher(arguments);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->exit_code, 0) << ran->standard_error;
  std::unique_lock<std::mutex> held(mutex);
  ASSERT_TRUE(arrived.wait_for(held, 10s, [&] { return !handoffs.empty(); }));
  ASSERT_EQ(handoffs[0].args.size(), arguments.size() + 1);
  EXPECT_EQ(std::vector<std::string>(handoffs[0].args.begin() + 1, handoffs[0].args.end()), arguments);
}

}  // namespace
}  // namespace pelmora
