#include "shell/logic/single_instance.hpp"

#include <gtest/gtest.h>

#include "support/handoff_inbox.hpp"
#include "support/temp_dir.hpp"

namespace pelmora::shell {
namespace {

using testing::HandoffInbox;

TEST(SingleInstance, SecondStartHandsOverItsArgumentsAndFolder) {
  testing::TempDir temp;
  auto first = InstanceStart::begin(temp.path(), {});
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->guard);
  EXPECT_FALSE(first->handed_over);

  HandoffInbox inbox;
  first->guard->serve(inbox.deliver());

  const Handoff second_args{{"/usr/bin/pelmora_dkz", "pelmora://start?id=1", "中文 \"quoted\""}, "/home/u/dir"};
  auto result = InstanceStart::begin(temp.path(), second_args);
  auto received = inbox.wait();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->handed_over);
  EXPECT_FALSE(result->guard);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->args, second_args.args);
  EXPECT_EQ(received->cwd, second_args.cwd);
}

TEST(SingleInstance, HandoffMessages) {
  EXPECT_EQ(decode_handoff("not json"), std::nullopt);
  EXPECT_EQ(decode_handoff(R"({"args": [1]})"), std::nullopt);
  EXPECT_EQ(decode_handoff(R"({"cwd": "/"})"), std::nullopt);
  auto decoded = decode_handoff(encode_handoff({{"a", "b\nc"}, "/"}));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->args, (std::vector<std::string>{"a", "b\nc"}));
  EXPECT_EQ(decoded->cwd, "/");
}

}  // namespace
}  // namespace pelmora::shell
