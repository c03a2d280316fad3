/*
 * Checks the Linux system-info helpers. First come the pure parsers for os-release text, locale
 * names, the combined description and /proc/net socket tables. Then come the commands run through
 * a core fixture, which must find sockets this test process opens itself. A last check reads
 * tables from a root that does not exist.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "support/core_fixture.hpp"
#include "system/linux_info.hpp"

namespace pelmora {
namespace {

namespace li = system::linux_info;

// PRETTY_NAME wins when present. Otherwise NAME and VERSION are joined with a space. Quotes and
// backslash escapes are removed, and text with neither gives "".
TEST(LinuxDescription, FromReleaseFileKernelAndLocale) {
  EXPECT_EQ(li::os_release_name("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
            "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(li::os_release_name("# comment\nNAME=Fedora\nVERSION='40 (Workstation)'\n"), "Fedora 40 (Workstation)");
  EXPECT_EQ(li::os_release_name("PRETTY_NAME=\"say \\\"hi\\\"\"\n"), "say \"hi\"");
  EXPECT_EQ(li::os_release_name("ID=x\n"), "");

  // The encoding after '.' and the modifier after '@' are dropped and '_' becomes '-'. Empty, C,
  // POSIX and C.UTF-8 all map to "unknown".
  EXPECT_EQ(li::locale_tag("zh_CN.UTF-8"), "zh-CN");
  EXPECT_EQ(li::locale_tag("de_DE@euro"), "de-DE");
  for (const char* none : {"", "C", "POSIX", "C.UTF-8"}) EXPECT_EQ(li::locale_tag(none), "unknown") << none;

  // The format is "<name> [Linux <kernel>]_<arch>_<locale>". An empty name becomes "Linux", and an
  // empty kernel collapses the whole line to "Linux (unknown build)".
  EXPECT_EQ(li::description("Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64", "x86_64", "en_US.UTF-8"),
            "Debian GNU/Linux 12 (bookworm) [Linux 6.1.0-18-amd64]_x86_64_en-US");
  EXPECT_EQ(li::description("", "6.1.0", "x86_64", ""), "Linux [Linux 6.1.0]_x86_64_unknown");
  EXPECT_EQ(li::description("", "", "x86_64", "en_US"), "Linux (unknown build)");
}

// The header line and the malformed "broken" line yield no entries. The port is the hex after the
// colon of the local address, so 1F90 gives 8080 and 0087 gives 135, and the inode is read as a
// decimal.
TEST(ProcNetTable, Lines) {
  const char* tcp =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 41234 1 0 100 0 0 10 0\n"
      "   1: 0100007F:9C40 0100007F:1F90 06 00000000:00000000 03:00000F4D 00000000     0        0 0 3 0\n"
      "   2: broken\n";
  const char* tcp6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000000000000:0087 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 777 1\n";
  auto v4 = li::parse_proc_net(tcp);
  ASSERT_EQ(v4.size(), 2u);
  EXPECT_EQ(v4[0].port, 8080);
  EXPECT_EQ(v4[0].inode, 41234u);
  EXPECT_EQ(v4[1].port, 40000);
  EXPECT_EQ(v4[1].inode, 0u);
  auto v6 = li::parse_proc_net(tcp6);
  ASSERT_EQ(v6.size(), 1u);
  EXPECT_EQ(v6[0].port, 135);
}

// A socket of this test, bound to a port the system picks.
struct TestSocket {
  // The zeroed address leaves the port at 0, so bind takes any free loopback port, and getsockname
  // then reads back the port it chose. Only the stream socket listens.
  explicit TestSocket(int type) : fd(::socket(AF_INET, type, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (type == SOCK_STREAM) ::listen(fd, 1);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~TestSocket() { ::close(fd); }
  int fd;
  std::uint16_t port = 0;
};

// Each expected entry pairs this process's pid and port with the executable's file name from
// /proc/self/exe. The test also pins key order: "tcp" comes before "udp", and "pid" comes first in
// an entry.
TEST(LocalPorts, FindsTheTestsOwnSockets) {
  TestSocket tcp(SOCK_STREAM), udp(SOCK_DGRAM);
  ASSERT_NE(tcp.port, 0);
  testing::CoreFixture fixture;
  auto list = fixture.invoke("get_local_ports");
  ASSERT_TRUE(list.ok()) << list.error();
  const std::string own_name = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  const Json tcp_entry = {{"pid", ::getpid()}, {"port", tcp.port}, {"process", own_name}};
  const Json udp_entry = {{"pid", ::getpid()}, {"port", udp.port}, {"process", own_name}};
  auto holds = [](const Json& list, const Json& entry) {
    for (const auto& e : list)
      if (e == entry) return true;
    return false;
  };
  EXPECT_TRUE(holds((*list)["tcp"], tcp_entry)) << (*list)["tcp"].dump();
  EXPECT_TRUE(holds((*list)["udp"], udp_entry)) << (*list)["udp"].dump();
  EXPECT_EQ(list->begin().key(), "tcp");
  EXPECT_EQ((*list)["tcp"][0].begin().key(), "pid");
}

// local_ports takes the proc root as an argument, and a missing root returns an error that carries
// the system's "No such file" text.
TEST(LocalPorts, UnreadableTablesFail) {
  auto list = li::local_ports("/nonexistent-proc");
  ASSERT_FALSE(list.ok());
  EXPECT_NE(list.error().find("No such file"), std::string::npos) << list.error();
}

// The exact "linux-x86_64" only holds on an x86_64 host.
TEST(SystemInfo, Commands) {
  testing::CoreFixture fixture;
  EXPECT_EQ(*fixture.invoke("get_system_info"), "linux-x86_64");
  auto line = fixture.invoke("get_detailed_system_info");
  ASSERT_TRUE(line.ok());
  EXPECT_NE(line->get<std::string>().find("[Linux "), std::string::npos) << line->dump();
}

}  // namespace
}  // namespace pelmora
