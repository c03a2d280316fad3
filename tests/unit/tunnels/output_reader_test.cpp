#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <fmt/format.h>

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
      // A line of exactly the cap ending in CR LF is one line, however the
      // CR LF arrives.
      {"fill out 65536", {}},
      {"rawout \\r\\n", {std::string(cap, 'x')}},
      {"fill out 65536", {}},
      {"rawout \\r", {}},
      {"rawout \\n", {std::string(cap, 'x')}},
      {"fill out 65536", {}},
      {"rawout y\\r\\n", {std::string(cap, 'x'), "y"}},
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

#ifndef _WIN32
// Stands for pages that take no events until they are let go.
class HeldPages : public EventSink {
 public:
  Status emit(std::string_view name, const Json& payload, EventTarget) override {
    std::lock_guard<std::mutex> held(mutex_);
    lines_.push_back(payload["message"].get<std::string>());
    (void)name;
    return {};
  }
  bool wait_for_room(std::chrono::milliseconds limit) override {
    std::unique_lock<std::mutex> held(mutex_);
    return changed_.wait_for(held, limit, [this] { return open_; });
  }
  void open() {
    std::lock_guard<std::mutex> held(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> held(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::vector<std::string> lines_;
};

// While the pages have no room a reader reads no more: the client's pipe
// fills and its writes wait, and once there is room every line arrives, in
// order. A reader that waits gives up when its link closes.
TEST(OutputReaders, StopReadingWhileThePagesHaveNoRoom) {
  for (const bool let_go : {true, false}) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    HeldPages pages;
    auto link = std::make_shared<tunnels::ReaderLink>(pages);
    ASSERT_TRUE(tunnels::start_output_reader(link, "frpc-log-3", platform::OutputPipe(ends[0]),
                                             tunnels::OutputStream::Standard)
                    .ok());
    // Writes until the pipe is full.
    int written = 0;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         std::chrono::steady_clock::now() < deadline;) {
      const std::string line = fmt::format("line {:06}\n", written);
      const auto put = ::write(ends[1], line.data(), line.size());
      if (put < 0 && errno == EAGAIN) {
        // The reader may still take one more read.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::write(ends[1], line.data(), line.size()) < 0 && errno == EAGAIN) break;
        ++written;
        continue;
      }
      ASSERT_EQ(put, static_cast<ssize_t>(line.size()));
      ++written;
    }
    ASSERT_GT(written, 0);
    EXPECT_LT(written, 200000) << "the pipe never filled";
    EXPECT_LE(pages.lines().size(), 1u) << "no more than the line already read went out";
    if (let_go) {
      pages.open();
      ::close(ends[1]);
      ASSERT_TRUE(eventually([&] { return pages.lines().size() == static_cast<std::size_t>(written); }));
      const auto lines = pages.lines();
      for (int i = 0; i < written; ++i) ASSERT_EQ(lines[i], fmt::format("line {:06}", i));
      link->close();
    } else {
      const auto before = std::chrono::steady_clock::now();
      link->close();
      EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
      ::close(ends[1]);
      EXPECT_LE(pages.lines().size(), 1u);
    }
  }
}
#endif

}  // namespace
}  // namespace pelmora
