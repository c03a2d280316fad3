#include "platform/process.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/process_census.hpp"
#ifdef _WIN32
#include "platform/win32_text.hpp"
#endif
#include "support/temp_dir.hpp"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::fake_frpc_path;

// The time limits of the runs below only end a case that hangs: a loaded
// machine stretches a start under Wine to seconds.
platform::LaunchSpec fake(const std::string& script, std::vector<std::string> args = {"-p", "1"}) {
  platform::LaunchSpec spec{fake_frpc_path(), std::move(args), {}};
  environment::assign(spec.environment, "FAKE_FRPC_SCRIPT", script);
  return spec;
}

// Everything the pipe delivers until its end.
std::string read_to_end(platform::OutputPipe& pipe) {
  std::string all;
  char buffer[4096];
  for (;;) {
    auto got = pipe.read(buffer, sizeof buffer);
    if (!got || *got == 0) return all;
    all.append(buffer, *got);
  }
}

// The number after `key ` in the first line that starts with it.
std::optional<long> number_after(const std::string& text, const std::string& key) {
  auto at = text.find(key + " ");
  if (at == std::string::npos) return std::nullopt;
  return std::stol(text.substr(at + key.size() + 1));
}

TEST(RunProgram, CollectsBothFloodedOutputsAndTheExitCode) {
  // Each stream far beyond a pipe's capacity: reading one after the other
  // would stall the child on the other.
  auto output = platform::run_program(fake("flood err 1048576\nflood out 1048576\nerr end\nexit 3"), 60s);
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_FALSE(output->timed_out);
  EXPECT_EQ(output->exit_code, 3);
  EXPECT_EQ(output->standard_output.size(), 1048576u);
  EXPECT_EQ(output->standard_error.size(), 1048576u + 4);
  EXPECT_TRUE(output->standard_error.ends_with("end\n"));
}

TEST(RunProgram, KeepsTheStartOfAnEndlessOutputAndStillReadsToTheEnd) {
  // Four times what is kept: the rest is read and dropped, so the program
  // ends normally and the launcher's memory stays bounded.
  const std::size_t written = 4 * platform::kProgramOutputCap;
  auto output = platform::run_program(fake(fmt::format("flood out {}\nerr end\nexit 0", written)), 60s);
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_FALSE(output->timed_out);
  EXPECT_EQ(output->exit_code, 0);
  EXPECT_EQ(output->standard_output.size(), platform::kProgramOutputCap);
  EXPECT_EQ(output->standard_error, "end\n");
}

TEST(RunProgram, PassesArgumentsAndOnlyTheGivenEnvironment) {
  platform::LaunchSpec spec = fake("args\nenv ONLY_HERE\nenv PATH", {"a b", "\"q\"", "$HOME", "", "-p", "9"});
  environment::assign(spec.environment, "ONLY_HERE", "yes; $x");
  auto output = platform::run_program(spec, 60s);
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_EQ(output->exit_code, 0);
  EXPECT_EQ(output->standard_output,
            "ARGS [\"a b\",\"\\\"q\\\"\",\"$HOME\",\"\",\"-p\",\"9\"]\nENV ONLY_HERE=yes; $x\nENV PATH unset\n");
}

TEST(RunProgram, TimeOutKillsTheProgramWithWhatItStarted) {
  // The time-out has to come after the grandchild has started and been
  // named, which a loaded machine stretches to many seconds under Wine (a
  // process start alone can take them). A run that timed out before that
  // shows nothing, and the next one gets twice the time.
  const auto run = [](std::chrono::seconds limit) {
    return platform::run_program(fake("out begun\ngrandchild 60000\nsleep forever"), limit);
  };
  auto output = run(3s);
  for (auto limit = 6s; output.ok() && !number_after(output->standard_output, "GRANDCHILD") && limit <= 48s; limit *= 2)
    output = run(limit);
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_TRUE(output->timed_out);
  EXPECT_TRUE(output->standard_output.starts_with("begun\nGRANDCHILD ")) << output->standard_output;
  auto grandchild = number_after(output->standard_output, "GRANDCHILD");
  ASSERT_TRUE(grandchild) << output->standard_output;
  EXPECT_TRUE(eventually([&] { return !testing::process_alive(static_cast<pid_t>(*grandchild)); }));
  EXPECT_EQ(testing::zombie_children(), 0);
}

TEST(RunProgram, ExitedProgramWhoseHelperKeepsTheOutputsIsNotATimeOut) {
  // The program has to end within the time-out, which a loaded machine can
  // stretch to seconds; its helper holds the outputs past it and is ended
  // here.
#ifdef _WIN32
  // The answer comes when the program ends, not when the helper lets the
  // outputs go (under Wine every console program leaves such a helper, its
  // console host): the helper is still there.
  const auto timeout = 300s;
#else
  const auto timeout = 3s;
#endif
  auto output = platform::run_program(fake("grandchild 60000\nout done\nexit 4"), timeout);
  ASSERT_TRUE(output.ok()) << output.error();
  auto helper = number_after(output->standard_output, "GRANDCHILD");
  ASSERT_TRUE(helper) << output->standard_output;
#ifdef _WIN32
  EXPECT_TRUE(testing::process_alive(static_cast<pid_t>(*helper)));
#endif
  testing::kill_process(static_cast<pid_t>(*helper));
  EXPECT_FALSE(output->timed_out);
  EXPECT_EQ(output->exit_code, 4);
  EXPECT_TRUE(output->standard_output.ends_with("done\n"));
  EXPECT_TRUE(eventually([&] { return !testing::process_alive(static_cast<pid_t>(*helper)); }));
}

TEST(StartProcess, FailuresCarryTheSystemText) {
  testing::TempDir temp;
  testing::write_file(temp.path() / "plain.txt", "not a program");
  struct Case {
    std::filesystem::path program;
    std::string error;
  };
#ifdef _WIN32
  // The system's own texts of ERROR_FILE_NOT_FOUND and ERROR_BAD_EXE_FORMAT.
  const std::string missing = platform::win32::error_text(2),
                    not_a_program = platform::win32::error_text(193);
  EXPECT_TRUE(missing.ends_with(" (os error 2)")) << missing;
#else
  const std::string missing = "No such file or directory (os error 2)", not_a_program = "Permission denied (os error 13)";
#endif
  const Case cases[] = {
      {temp.path() / "missing", missing},
      {temp.path() / "plain.txt", not_a_program},
      {"relative/frpc", missing},
  };
  for (const auto& c : cases) {
    auto started = platform::start_process({c.program, {}, {}});
    ASSERT_FALSE(started.ok()) << c.program;
    EXPECT_EQ(started.error(), c.error);
  }
}

TEST(StartProcess, ChildHasItsOwnGroupAndNoOtherChildsPipes) {
  int before = testing::open_descriptor_count();
  auto first = platform::start_process(fake("sleep forever"));
  ASSERT_TRUE(first.ok()) << first.error();
  if (testing::descriptors_countable()) EXPECT_EQ(testing::open_descriptor_count(), before + 2);
  auto second = platform::run_program(fake("pid\nfds"), 60s);
  ASSERT_TRUE(second.ok()) << second.error();
  auto pid = number_after(second->standard_output, "PID");
  EXPECT_EQ(number_after(second->standard_output, "PGID"), pid);
#ifndef _WIN32
  // Windows hands a child only the handles in its list; there is nothing to count.
  EXPECT_EQ(number_after(second->standard_output, "FDS"), 0);
#endif

  ASSERT_TRUE(first->child.kill_tree().ok());
  EXPECT_EQ(read_to_end(first->standard_output), "");
  first->standard_output.close();
  first->standard_error.close();
  EXPECT_EQ(testing::open_descriptor_count(), before);
}

TEST(ChildProcess, KillTreeEndsAGrandchildThatHoldsThePipes) {
  auto started = platform::start_process(fake("grandchild 60000\nsleep forever"));
  ASSERT_TRUE(started.ok()) << started.error();
  std::string first_line;
  char c;
  while (started->standard_output.read(&c, 1).value() == 1 && c != '\n') first_line += c;
  auto grandchild = number_after(first_line, "GRANDCHILD");
  ASSERT_TRUE(grandchild);

  ASSERT_EQ(started->child.has_ended().value(), false);
  ASSERT_TRUE(started->child.kill_tree().ok());
  EXPECT_EQ(started->child.has_ended().value(), true);
  // Both streams end: no one holds their write ends any more.
  EXPECT_EQ(read_to_end(started->standard_output), "");
  EXPECT_EQ(read_to_end(started->standard_error), "");
  EXPECT_TRUE(eventually([&] { return !testing::process_alive(static_cast<pid_t>(*grandchild)); }));
  EXPECT_EQ(testing::zombie_children(), 0);
}

TEST(ChildProcess, EndedChildIsCollectedAndADroppedOneIsNotLeftAZombie) {
  {
    auto started = platform::start_process(fake("exit 7"));
    ASSERT_TRUE(started.ok());
    EXPECT_EQ(read_to_end(started->standard_output), "");
    EXPECT_TRUE(eventually([&] { return started->child.has_ended().value(); }));
    EXPECT_EQ(started->child.exit_code(), 7);
    EXPECT_TRUE(started->child.kill_tree().ok());  // nothing left to kill
  }
  pid_t dropped_pid;
  {
    auto started = platform::start_process(fake("sleep 200"));
    ASSERT_TRUE(started.ok());
    dropped_pid = static_cast<pid_t>(started->child.pid());
  }
  EXPECT_TRUE(eventually([&] { return !testing::process_alive(dropped_pid) && testing::zombie_children() == 0; }));
}

TEST(ChildProcess, WritingAfterTheReaderWentDoesNotKillIt) {
  testing::TempDir temp;
  auto marker = temp.path() / "still-here";
  auto started = platform::start_process(
      fake("sleep 100\nflood out 200000\nerr after\ntouch " + marker.string() + "\nexit 0"));
  ASSERT_TRUE(started.ok());
  started->standard_output.close();
  started->standard_error.close();
  ASSERT_TRUE(eventually([&] { return started->child.has_ended().value(); }));
  EXPECT_EQ(started->child.exit_code(), 0);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(KillByImage, EndsEveryProcessOfThatFileNameOnly) {
  testing::TempDir temp;
  // Longer than the 15 characters of the short process name.
  std::string image = "frpc_image_test_" + std::to_string(::getpid());
  std::filesystem::copy_file(fake_frpc_path(), temp.path() / image);
  auto forever = [&](const std::filesystem::path& program) {
    platform::LaunchSpec spec = fake("sleep forever");
    spec.program = program;
    return platform::start_process(spec);
  };
  auto first = forever(temp.path() / image);
  auto second = forever(temp.path() / image);
  auto other = forever(fake_frpc_path());
  ASSERT_TRUE(first.ok() && second.ok() && other.ok());

  ASSERT_TRUE(platform::kill_by_image(image).ok());
  EXPECT_TRUE(eventually([&] { return first->child.has_ended().value() && second->child.has_ended().value(); }));
#ifdef _WIN32
  EXPECT_EQ(first->child.exit_code(), 1);  // the code that taskkill /F leaves
#else
  EXPECT_EQ(first->child.exit_code(), -1);
#endif
  EXPECT_FALSE(other->child.has_ended().value());
  EXPECT_TRUE(platform::kill_by_image(image.substr(0, 15)).ok());
  EXPECT_FALSE(other->child.has_ended().value());
  ASSERT_TRUE(other->child.kill_tree().ok());
}

}  // namespace
}  // namespace pelmora
