/*
 * Checks the command table. Each command is added with a name, a kind, declared arguments and a
 * handler. A handler that reads anything it did not declare, by key or by type, gets an error
 * naming the command, the argument and the type. describe() reports the table as JSON. A second
 * registration of a name throws DuplicateCommand and keeps the first. as_json and as_null wrap
 * successes and pass errors through unchanged.
 */
#include <gtest/gtest.h>

#include "core/command_registry.hpp"

namespace pelmora {
namespace {

TEST(CommandRegistry, ReadingAnUndeclaredArgumentFails) {
  CommandRegistry registry;
  // The call passes no "extra", and the result is "k", so an absent optional text reads as empty.
  registry.add("reads_declared", CommandKind::Sync, {arg::text("key"), arg::optional_text("extra")},
               [](const Arguments& args) -> Result<Json> { return Json(args.text("key") + args.text("extra")); });
  registry.add("reads_other_key", CommandKind::Sync, {arg::text("key")},
               [](const Arguments& args) -> Result<Json> { return Json(args.text("value")); });
  registry.add("reads_other_type", CommandKind::Sync, {arg::text("key")},
               [](const Arguments& args) -> Result<Json> { return Json(args.flag("key")); });
  registry.add("reads_raw_json", CommandKind::Sync, {arg::flag("key")},
               [](const Arguments& args) -> Result<Json> { return args.json("key"); });
  // "value" is present in the call but undeclared, so reading it still fails; the declaration
  // decides, not the payload.
  const Json args = {{"key", "k"}, {"value", "v"}};
  struct Case {
    const char* command;
    Json args;
    Result<Json> answer;
  };
  const Case cases[] = {
      {"reads_declared", args, Json("k")},
      {"reads_other_key", args, fail("command `reads_other_key` reads undeclared argument `value` as text")},
      {"reads_other_type", args, fail("command `reads_other_type` reads undeclared argument `key` as flag")},
      {"reads_raw_json", {{"key", true}}, Json(true)},
  };
  for (const auto& c : cases) {
    // find returns a pointer that is dereferenced directly, so every name in the table must have
    // been added above.
    auto answer = CommandRegistry::run(*registry.find(c.command), c.args);
    ASSERT_EQ(answer.ok(), c.answer.ok()) << c.command;
    if (answer.ok()) EXPECT_EQ(*answer, *c.answer) << c.command;
    else EXPECT_EQ(answer.error(), c.answer.error()) << c.command;
  }
}

TEST(CommandRegistry, DescribesItsTable) {
  CommandRegistry registry;
  // Null handlers are enough here because only the description is read.
  registry.add("tcp_ping", CommandKind::Async, {arg::text("host"), arg::port("port")}, nullptr);
  registry.add("get_env", CommandKind::Sync, {arg::flag("enable")}, nullptr);
  // Kinds appear in lower case, and each argument lists its key, type and optional flag in
  // declaration order.
  EXPECT_EQ(registry.describe(), Json::parse(R"({
    "tcp_ping": {"kind": "async", "args": [{"key": "host", "type": "text", "optional": false},
                                           {"key": "port", "type": "port", "optional": false}]},
    "get_env": {"kind": "sync", "args": [{"key": "enable", "type": "flag", "optional": false}]}
  })"));
  EXPECT_EQ(registry.commands().size(), 2u);
}

// A second registration of a name stops the table being built (and with it
// the launcher's start), naming the command; the first stays as it was.
TEST(CommandRegistry, RefusesASecondRegistrationOfAName) {
  CommandRegistry registry;
  registry.add("get_env", CommandKind::Sync, {arg::text("key")},
               [](const Arguments&) -> Result<Json> { return Json("first"); });
  try {
    registry.add("get_env", CommandKind::Async, {}, [](const Arguments&) -> Result<Json> { return Json("second"); });
    FAIL() << "a second registration was taken";
  } catch (const DuplicateCommand& fault) {
    EXPECT_STREQ(fault.what(), "command `get_env` is registered twice");
  }
  ASSERT_EQ(registry.commands().size(), 1u);
  const Command* command = registry.find("get_env");
  ASSERT_NE(command, nullptr);
  // The rejected Async registration left the first entry's kind and handler in place.
  EXPECT_EQ(command->spec.kind, CommandKind::Sync);
  EXPECT_EQ(*CommandRegistry::run(*command, {{"key", "k"}}), Json("first"));
}

TEST(CommandResults, AdaptAnswersAndKeepErrors) {
  EXPECT_EQ(*as_json(Result<int>(3)), Json(3));
  EXPECT_EQ(as_json(Result<int>(fail("读取失败: 无"))).error(), "读取失败: 无");
  // A successful Status becomes JSON null, and its error text is kept word for word.
  EXPECT_EQ(*as_null(Status()), Json(nullptr));
  EXPECT_EQ(as_null(Status(fail("写入失败: 满"))).error(), "写入失败: 满");
}

}  // namespace
}  // namespace pelmora
