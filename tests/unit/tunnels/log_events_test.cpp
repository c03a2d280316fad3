/*
 * Checks that emit_message sends a {"message": text} payload to every page, and that it refuses
 * bad event names and text that is not valid UTF-8.
 */
#include "tunnels/log_events.hpp"

#include <gtest/gtest.h>

#include "support/core_fixture.hpp"

namespace pelmora {
namespace {

TEST(EmitMessage, SendsTheMessageRecordToEveryoneUnderCheckedNames) {
  testing::CoreFixture fixture;
  Json heard;
  fixture.core().events().listen("log", [&](const Json& payload) { heard = payload; });
  ASSERT_TRUE(tunnels::emit_message(fixture.core().events(), "log", "下载完成").ok());
  ASSERT_TRUE(tunnels::emit_message(fixture.core().events(), tunnels::tunnel_log_event("测试"), "").ok());
  EXPECT_EQ(heard, (Json{{"message", "下载完成"}}));

  // A dot or a space in the id gives a name outside the accepted alphabet, though CJK ids pass.
  EXPECT_FALSE(tunnels::emit_message(fixture.core().events(), tunnels::tunnel_log_event("1.2"), "x").ok());
  EXPECT_FALSE(tunnels::emit_message(fixture.core().events(), tunnels::tunnel_log_event("a b"), "x").ok());
  EXPECT_FALSE(tunnels::emit_message(fixture.core().events(), "log", "\xff").ok());

  auto events = fixture.shell().events();
  // Failed emits record nothing, so only the two accepted ones remain.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].name, "frpc-log-测试");
  EXPECT_EQ(events[1].payload.dump(), R"({"message":""})");
  EXPECT_EQ(events[1].target, EventTarget::Everyone);
}

}  // namespace
}  // namespace pelmora
