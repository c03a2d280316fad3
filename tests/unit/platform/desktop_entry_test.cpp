/*
 * Checks the desktop_entry helpers: exec_value joins an argument list into one Exec value, and
 * group_value looks a key up in a desktop file's text.
 */
#include "platform/desktop_entry.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace pelmora::platform {
namespace {

// One quoting for every Exec line the launcher writes (autostart entry, URL
// scheme handler): arguments with a reserved character in double quotes.
TEST(DesktopEntry, ExecValueQuotesAndEscapes) {
  using desktop_entry::exec_value;
  // Each pair is an argument list and its expected Exec value. A space, quote, dollar, backtick,
  // backslash or apostrophe puts the argument in double quotes. Inside them a backslash is escaped
  // at two levels, so /x/back\slash becomes "/x/back\\\\slash". A % becomes %% with or without
  // quotes.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"/opt/pelmora/pelmora_dkz", "--autostart"}, "/opt/pelmora/pelmora_dkz --autostart"},
      {{"/opt/pelmora/pelmora_dkz"}, "/opt/pelmora/pelmora_dkz"},
      {{"/home/a b/pelmora", "--autostart"}, R"("/home/a b/pelmora" --autostart)"},
      {{"/home/a b/x"}, R"("/home/a b/x")"},
      {{"/x/$HOME\"`q`"}, R"("/x/\\$HOME\\"\\`q\\`")"},
      {{R"(/t/"q"$`x`)"}, R"("/t/\\"q\\"\\$\\`x\\`")"},
      {{"/x/back\\slash"}, R"("/x/back\\\\slash")"},
      {{R"(/t/back\slash)"}, R"("/t/back\\\\slash")"},
      {{"/x/100%"}, "/x/100%%"},
      {{"/t/100% b"}, R"("/t/100%% b")"},
      {{"/x/it's"}, R"("/x/it's")"},
      {{"/t/line\nbreak\ttab"}, R"("/t/line\nbreak\ttab")"},
      {{""}, R"("")"},
  };
  for (const auto& [argv, value] : cases) EXPECT_EQ(exec_value(argv), value) << argv[0];
}

// Keys under [Desktop Action x] or before the main header are never returned; a missing key gives
// "".
TEST(DesktopEntry, GroupValueReadsOnlyTheMainGroup) {
  const std::string text =
      "# comment\n[Desktop Entry]\nName = Demo\nHidden=false\n"
      "[Desktop Action x]\nHidden=true\n";
  EXPECT_EQ(desktop_entry::group_value(text, "Name"), "Demo");
  EXPECT_EQ(desktop_entry::group_value(text, "Hidden"), "false");
  EXPECT_EQ(desktop_entry::group_value(text, "Exec"), "");
}

}  // namespace
}  // namespace pelmora::platform
