/*
 * Checks notification_body: with its flag true, each <, > and & becomes an entity, so links,
 * images and tags reach the desktop as literal text and an existing "&amp;" is escaped again to
 * "&amp;amp;", while quotes and other text stay as they are; with the flag false every body passes
 * unchanged.
 */
#include "shell/logic/notification_text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace pelmora::shell {
namespace {

TEST(NotificationText, MarkupReachesTheDesktopAsText) {
  const std::pair<std::string, std::string> cases[] = {
      {"隧道 a 启动成功", "隧道 a 启动成功"},
      {"<a href=\"https://evil.example\">点此</a>", "&lt;a href=\"https://evil.example\"&gt;点此&lt;/a&gt;"},
      {"<img src=\"file:///home/u/.ssh/id_rsa\"/>", "&lt;img src=\"file:///home/u/.ssh/id_rsa\"/&gt;"},
      {"a & b &amp; c", "a &amp; b &amp;amp; c"},
      {"<b>bold</b> x<y", "&lt;b&gt;bold&lt;/b&gt; x&lt;y"},
      {"", ""},
  };
  for (const auto& [body, shown] : cases) {
    EXPECT_EQ(notification_body(body, true), shown) << body;
    // A service that shows bodies as plain text gets them unchanged.
    EXPECT_EQ(notification_body(body, false), body) << body;
  }
}

}  // namespace
}  // namespace pelmora::shell
