#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/environment.hpp"
#include "support/process_census.hpp"
#include "support/tunnel_fixture.hpp"
#include "tunnels/output_reader.hpp"

namespace pelmora {
namespace {

using testing::eventually;
using testing::TunnelFixture;

TEST(OutputReaders, SplitLinesAsTheyArrive) {
  struct Case {
    const char* step;  // one step of the fake's script
    std::vector<std::string> lines;
  };
  // A line longer than the cap continues as a line of its own; a cut never
  // falls inside a character.
  const std::string long_line(102400, 'x');
  const std::size_t cap = tunnels::kMaxLineBytes;
  const Case stdout_cases[] = {
      {"rawout crlf\\r\\n", {"crlf"}},
      {"rawout lone\\rcr\\n", {"lone\rcr"}},
      {"rawout two\\r\\r\\n", {"two\r"}},
      {"rawout \\n\\n", {"", ""}},
      {"rawout bad \\xff\\xfe line\\n", {}},
      {"rawout cut \\xe6\\xb5\\n", {}},
      {"rawout good after bad\\n", {"good after bad"}},
      {"fill out 102400", {}},
      {"rawout \\n", {long_line.substr(0, cap), long_line.substr(cap)}},
      {"fill out 65535", {}},
      {"out 测试", {std::string(cap - 1, 'x'), "测试"}},
      // A character split across two reads of the 8 KiB buffer.
      {"fill out 8191", {}},
      {"out 测试", {std::string(8191, 'x') + "测试"}},
      {"rawout last without feed\\r", {"last without feed\r"}},
  };
  const Case stderr_cases[] = {
      {"rawerr \\n", {"错误: "}},
      {"rawerr e1\\r\\n", {"错误: e1"}},
      {"rawerr \\xc3\\x28\\n", {}},
      {"err 失败", {"错误: 失败"}},
  };
  std::string steps;
  std::vector<std::string> expected_out, expected_err;
  for (const auto& c : stderr_cases) {
    steps += std::string(c.step) + "\n";
    expected_err.insert(expected_err.end(), c.lines.begin(), c.lines.end());
  }
  for (const auto& c : stdout_cases) {
    steps += std::string(c.step) + "\n";
    expected_out.insert(expected_out.end(), c.lines.begin(), c.lines.end());
  }
  TunnelFixture fixture;
  ASSERT_TRUE(environment::set("FAKE_FRPC_SCRIPT", steps + "exit 0").ok());
  const int descriptors = testing::open_descriptor_count();
  ASSERT_TRUE(fixture.start("12").ok());
  // Both readers end with the child (the registry still holds it).
  if (testing::descriptors_countable()) {
    ASSERT_TRUE(eventually([&] { return testing::open_descriptor_count() == descriptors; }));
  } else {
    ASSERT_TRUE(fixture.wait_for_messages("frpc-log-12", expected_out.size() + expected_err.size()));
  }
  EXPECT_TRUE(fixture.core().frpc_processes().contains("12"));

  std::vector<std::string> out, err;
  for (const auto& message : fixture.messages("frpc-log-12"))
    (message.starts_with("错误: ") ? err : out).push_back(message);
  EXPECT_EQ(out, expected_out);
  EXPECT_EQ(err, expected_err);
}

// A client that writes megabytes without a line feed reaches the page in
// capped lines that together hold all it wrote.
TEST(OutputReaders, OutputWithoutLineFeedsComesInCappedLines) {
  TunnelFixture fixture;
  ASSERT_TRUE(environment::set("FAKE_FRPC_SCRIPT", "fill out 3000000\nrawout \\n\nexit 0").ok());
  ASSERT_TRUE(fixture.start("7").ok());
  const std::size_t expected_lines = 3000000 / tunnels::kMaxLineBytes + 1;
  ASSERT_TRUE(fixture.wait_for_messages("frpc-log-7", expected_lines));
  std::size_t total = 0;
  for (const auto& message : fixture.messages("frpc-log-7")) {
    EXPECT_LE(message.size(), tunnels::kMaxLineBytes);
    total += message.size();
  }
  EXPECT_EQ(total, 3000000u);
  EXPECT_EQ(fixture.messages("frpc-log-7").size(), expected_lines);
}

TEST(OutputReaders, IdsOutsideTheEventAlphabetRunWithoutEvents) {
  TunnelFixture fixture;
  ASSERT_TRUE(environment::set("FAKE_FRPC_SCRIPT", "out hello\nerr oops\nsleep forever").ok());
  for (const char* id : {"测试", "1.2", "a b"}) ASSERT_TRUE(fixture.start(id).ok()) << id;
  ASSERT_TRUE(fixture.wait_for_messages("frpc-log-测试", 2));
  EXPECT_EQ(fixture.messages("frpc-log-测试").size(), 2u);
  for (const char* id : {"1.2", "a b"})
    EXPECT_EQ(*fixture.invoke("check_frpc_status", {{"id", id}}), true) << id;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (const auto& event : fixture.shell().events())
    EXPECT_TRUE(event.name == "frpc-log-测试") << event.name;
}

}  // namespace
}  // namespace pelmora
