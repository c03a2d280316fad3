/*
 * Tests the Windows description and port listing by replaying captured output of wmic, reg,
 * netstat and tasklist through CapturedTools instead of starting programs. Each test fills the
 * answer map, passes runner() to the helper under test, and checks the text or JSON result and
 * often how many programs were run. The last tests check the line splitter and the decimal parser
 * the helpers rely on.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "system/windows_info.hpp"

namespace pelmora {
namespace {

namespace win = system::windows;

// Plays the Windows tools from captured output; a program without an
// answer cannot be started. Records every run.
struct CapturedTools {
  // Keys are the program name and its arguments joined by single spaces, matching how runner()
  // builds its lookup key.
  std::map<std::string, platform::ProgramOutput> answers;  // "program arg1 arg2"
  std::vector<std::string> runs;

  // Every call is logged before the lookup, so runs also counts programs that had no answer. Those
  // return the Windows "file not found" error text.
  system::ProgramRunner runner() {
    return [this](std::string_view program, const std::vector<std::string>& arguments) -> Result<platform::ProgramOutput> {
      std::string key(program);
      for (const auto& argument : arguments) key += " " + argument;
      runs.push_back(key);
      auto found = answers.find(key);
      if (found == answers.end()) return fail("The system cannot find the file specified. (os error 2)");
      return found->second;
    };
  }
};

// What a program that ran to its end left.
platform::ProgramOutput ran(std::string out, int exit_code = 0) { return {exit_code, false, std::move(out), ""}; }

const std::string kWmicFull = "wmic os get BuildNumber,Version,OSArchitecture,Locale,CurrentBuild /value";
const std::string kWmicLocale = "wmic os get Locale /value";
const std::string kReg = R"(reg query HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion /v )";

// Mimics reg query output: CRLF lines, the key path, then "name    type    data" indented by four
// spaces.
std::string reg_answer(const std::string& name, const std::string& type, const std::string& data) {
  return "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\r\n    " + name + "    " + type +
         "    " + data + "\r\n\r\n";
}

// Version and BuildNumber are joined with '.', "64-bit" becomes "64-" followed by "fre", and
// locale 0804 maps to zh-CN. One run means the registry is not asked when the full wmic answer is
// enough.
TEST(WindowsDescription, ManagementForm) {
  CapturedTools tools;
  tools.answers[kWmicFull] = ran(
      "\r\r\n\r\r\nBuildNumber=19045\r\r\nCurrentBuild=\r\r\nLocale=0804\r\r\nOSArchitecture=64-bit\r\r\n"
      "Version=10.0.19045\r\r\n\r\r\n\r\r\n");
  EXPECT_EQ(win::describe(tools.runner()), "Microsoft Windows [Version 10.0.19045.19045]_64-fre_zh-CN");
  EXPECT_EQ(tools.runs.size(), 1u);
}

// When wmic cannot give the full answer, the registry supplies the product name and the version
// CurrentBuild.CurrentBuild.UBR, with a fixed x86_64fre architecture. The five runs are the full
// wmic, three reg queries and the wmic locale query.
TEST(WindowsDescription, RegistryAndFallbackForms) {
  struct Case {
    const char* label;
    std::map<std::string, platform::ProgramOutput> answers;
    std::string expected;
    std::size_t runs;
  };
  const std::map<std::string, platform::ProgramOutput> registry = {
      {kReg + "ProductName", ran(reg_answer("ProductName", "REG_SZ", "Windows 10 Pro"), 0)},
      {kReg + "CurrentBuild", ran(reg_answer("CurrentBuild", "REG_SZ", "19045"), 0)},
      {kReg + "UBR", ran(reg_answer("UBR", "REG_DWORD", "0xd0b"), 0)},
  };
  auto with = [&](std::map<std::string, platform::ProgramOutput> extra) {
    auto all = registry;
    for (auto& [k, v] : extra) all[k] = v;
    return all;
  };
  // The locale comes out three ways: a known code maps to a tag, an unknown one becomes
  // "locale-<code>" with spaces trimmed, and a failed query gives "unknown". An empty product name
  // ends after the three reg queries, at four runs.
  const Case cases[] = {
      {"wmic missing", registry, "Windows 10 Pro [Version 19045.19045.0xd0b]_x86_64fre_unknown", 5},
      {"wmic fails, locale known", with({{kWmicFull, ran("", 1)}, {kWmicLocale, ran("Locale=0409\r\n", 0)}}),
       "Windows 10 Pro [Version 19045.19045.0xd0b]_x86_64fre_en-US", 5},
      {"wmic lacks the architecture; unknown locale code",
       with({{kWmicFull, ran("Version=10.0\r\nBuildNumber=1\r\n", 0)}, {kWmicLocale, ran("  Locale=0411  \r\n", 0)}}),
       "Windows 10 Pro [Version 19045.19045.0xd0b]_x86_64fre_locale-0411", 5},
      {"empty locale value", with({{kWmicLocale, ran("Locale=\r\n", 0)}}),
       "Windows 10 Pro [Version 19045.19045.0xd0b]_x86_64fre_locale-", 5},
      {"no UBR", with({{kReg + "UBR", ran("", 1)}}), "Windows 10 Pro [Version 19045.19045]_x86_64fre_unknown", 5},
      {"empty product name stops before the second wmic", with({{kReg + "ProductName", ran("", 1)}}),
       "Windows (unknown build)", 4},
      {"nothing works", {}, "Windows (unknown build)", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CapturedTools tools;
    tools.answers = c.answers;
    EXPECT_EQ(win::describe(tools.runner()), c.expected);
    EXPECT_EQ(tools.runs.size(), c.runs);
  }
}

// architecture_word lowercases the text and drops a trailing "bit". management_locale_tag returns
// unknown codes unchanged.
TEST(WindowsDescription, Pieces) {
  EXPECT_EQ(win::architecture_word("64-bit"), "64-");
  EXPECT_EQ(win::architecture_word("ARM 64-Bit"), "arm 64-");
  EXPECT_EQ(win::architecture_word("x64"), "x64");
  EXPECT_EQ(win::management_locale_tag("0411"), "0411");
  EXPECT_EQ(win::management_locale_tag(""), "");
  EXPECT_EQ(win::management_locale_tag("0404"), "zh-TW");

  // Only the first piece after the type counts; a line must name the value.
  EXPECT_EQ(win::registry_value_from({"    ProductName    REG_SZ    Windows REG_SZ 11"}, "ProductName"), "Windows");
  EXPECT_EQ(win::registry_value_from({"    Other    REG_SZ    x", "ProductName REG_SZ"}, "ProductName"), "");
  EXPECT_EQ(win::registry_value_from({"ProductName REG_BINARY 01"}, "ProductName"), "");

  // The value ends at a second "="; a later line replaces an earlier one.
  auto os = win::parse_wmic_os({"Version=1=2", "Version=10.0", "  Locale=0409 ", "CurrentBuild=9"});
  EXPECT_EQ(os.version, "10.0");
  EXPECT_EQ(os.locale, "0409");
  EXPECT_EQ(win::parse_wmic_os({"Version=1=2"}).version, "1");
}

// The header and the '=' underline give no entries. "+4321" parses as 4321, and "System Idle
// Process" has blanks in its name, so it gets no entry.
const char* kTasklist =
    "\r\n"
    "Image Name                     PID Session Name        Session#    Mem Usage\r\n"
    "========================= ======== ================ =========== ============\r\n"
    "System Idle Process              0 Services                   0          8 K\r\n"
    "System                           4 Services                   0      1,236 K\r\n"
    "svchost.exe                   1234 Services                   0     12,004 K\r\n"
    "mdns.exe                      5678 Console                    1      4,100 K\r\n"
    "svchost.exe                  +4321 Services                   0      2,004 K\r\n";

TEST(WindowsPorts, TasklistMap) {
  auto names = win::parse_tasklist(text::output_lines(kTasklist));
  const std::map<std::uint32_t, std::string> expected = {
      {4, "System"}, {1234, "svchost.exe"}, {5678, "mdns.exe"}, {4321, "svchost.exe"}};
  EXPECT_EQ(names, expected);  // the idle process's name has a blank: no entry
}

// A nonzero netstat exit is still read. Lowercase "tcp" counts, and the port is taken after the
// last colon, so "[fe80::1%3]:546" gives 546. A pid of "-" becomes null, and a pid missing from
// tasklist gets a null process. Port 70000, lines with no port and ICMP lines are dropped, while
// duplicate entries are kept.
TEST(WindowsPorts, NetstatLines) {
  const char* netstat =
      "\r\n"
      "Active Connections\r\n"
      "\r\n"
      "  Proto  Local Address          Foreign Address        State           PID\r\n"
      "  TCP    0.0.0.0:8080           0.0.0.0:0              LISTENING       1234\r\n"
      "  TCP    [::]:8080              [::]:0                 LISTENING       1234\r\n"
      "  TCP    127.0.0.1:8080         127.0.0.1:50000        ESTABLISHED     1234\r\n"
      "  TCP    [::]:135               [::]:0                 LISTENING       1234\r\n"
      "  UDP    0.0.0.0:5353           *:*                                    5678\r\n"
      "  tcp    10.0.0.2:443           1.2.3.4:1              TIME_WAIT       0\r\n"
      "  TCP    0.0.0.0:70000          0.0.0.0:0              LISTENING       1\r\n"
      "  TCP    nocolon                0.0.0.0:0              LISTENING       1\r\n"
      "  TCP    0.0.0.0:               0.0.0.0:0              LISTENING       1\r\n"
      "  UDP    [fe80::1%3]:546        *:*                                    -\r\n"
      "  ICMP   0.0.0.0:1              *:*                                    1\r\n";
  CapturedTools tools;
  tools.answers["netstat -ano"] = ran(netstat, 1);
  tools.answers["tasklist"] = ran(kTasklist, 0);
  auto list = win::local_ports(tools.runner());
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->dump(),
            R"({"tcp":[{"pid":1234,"port":8080,"process":"svchost.exe"},)"
            R"({"pid":1234,"port":8080,"process":"svchost.exe"},)"
            R"({"pid":1234,"port":8080,"process":"svchost.exe"},)"
            R"({"pid":1234,"port":135,"process":"svchost.exe"},)"
            R"({"pid":0,"port":443,"process":null}],)"
            R"("udp":[{"pid":5678,"port":5353,"process":"mdns.exe"},)"
            R"({"pid":null,"port":546,"process":null}]})");
}

// The netstat failure is passed through unchanged. A missing tasklist only leaves every process
// null.
TEST(WindowsPorts, MissingTools) {
  CapturedTools tools;
  auto none = win::local_ports(tools.runner());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "The system cannot find the file specified. (os error 2)");

  tools.answers["netstat -ano"] = ran("  UDP    0.0.0.0:5353           *:*      5678\r\n", 0);
  auto unnamed = win::local_ports(tools.runner());
  ASSERT_TRUE(unnamed.ok());
  EXPECT_EQ(unnamed->dump(), R"({"tcp":[],"udp":[{"pid":5678,"port":5353,"process":null}]})");
}

TEST(ProgramOutput, LinesAndDecimals) {
  // Splits on '\n' and strips '\r'. Inner empty lines stay, and a final newline adds no empty
  // line.
  EXPECT_EQ(text::output_lines("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
  // The invalid byte 0xFF becomes the UTF-8 replacement character.
  EXPECT_EQ(text::output_lines("x\xff\n"), (std::vector<std::string>{"x\xEF\xBF\xBD"}));
  std::uint16_t port = 0;
  EXPECT_TRUE(text::parse_decimal(std::string_view("+65535"), port));
  EXPECT_EQ(port, 65535);
  // One leading '+' is allowed. Overflow, empty text, a minus sign, trailing spaces, hex and a
  // doubled '+' are all rejected.
  for (const char* bad : {"65536", "", "+", "-1", "1 ", "0x10", "++1"})
    EXPECT_FALSE(text::parse_decimal(std::string_view(bad), port)) << bad;
}

}  // namespace
}  // namespace pelmora
