#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace pelmora::testing {

// Starts `starts` copies of the instance probe `probe` at once (they leave
// together when `dir`/go appears) and checks the election: one became the
// instance and took a hand-off from every other start, each of which
// handed over and exited with 0.
inline void expect_one_elected(const platform::LaunchSpec& probe, const std::filesystem::path& dir, int starts,
                               const std::string& label = {}) {
  std::vector<std::future<Result<platform::ProgramOutput>>> running;
  for (int i = 0; i < starts; ++i)
    running.push_back(std::async(std::launch::async, [&] { return platform::run_program(probe, std::chrono::seconds(40)); }));
  write_file(dir / "go", "");
  int instances = 0, handed = 0;
  for (auto& start : running) {
    auto out = start.get();
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->exit_code, 0) << label;
    if (out->standard_output == "handed\n") ++handed;
    if (out->standard_output.starts_with("instance ")) {
      ++instances;
      EXPECT_EQ(out->standard_output, "instance " + std::to_string(starts - 1) + "\n") << label;
    }
  }
  EXPECT_EQ(instances, 1) << label;
  EXPECT_EQ(handed, starts - 1) << label;
}

}  // namespace pelmora::testing
