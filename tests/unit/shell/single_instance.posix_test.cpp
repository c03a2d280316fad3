#include "shell/logic/single_instance.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "core/environment.hpp"
#include "platform/process.hpp"
#include "support/handoff_inbox.hpp"
#include "support/instance_race.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"

namespace pelmora::shell {
namespace {

using testing::HandoffInbox;

sockaddr_un address_of(const std::filesystem::path& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  return address;
}

int connect_to(const std::filesystem::path& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = address_of(socket_path);
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// The socket file of an instance that ended without removing it: bound
// once, and nobody listening on it.
void leave_stale_socket(const std::filesystem::path& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = address_of(socket_path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(std::filesystem::exists(socket_path));
}

// A same-user connection that says nothing (or only half a message) holds
// up neither the caller's event loop nor the next start's hand-off.
TEST(SingleInstance, SilentConnectionsHoldUpNoHandoff) {
  testing::TempDir temp;
  auto first = InstanceStart::begin(temp.path(), {});
  ASSERT_TRUE(first && first->guard);
  HandoffInbox inbox;
  first->guard->serve(inbox.deliver(), std::chrono::minutes(5));
  int silent = connect_to(temp.path() / "instance.sock");
  int half = connect_to(temp.path() / "instance.sock");
  ASSERT_EQ(::send(half, "{\"args\": [", 10, 0), 10);

  auto second = InstanceStart::begin(temp.path(), {{"/bin/second"}, "/"});
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->handed_over);
  auto received = inbox.wait();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->args, std::vector<std::string>{"/bin/second"});
  ::close(silent);
  ::close(half);
}

// Starts racing after a crash (a socket and a lock file left behind, no
// process holding either): one becomes the instance, every other hands
// over to it. Real processes, released together, each slowed down where it
// removes a dead socket.
TEST(SingleInstance, RacingStartsAfterACrashElectOne) {
  constexpr int kStarts = 4;
  for (int round = 0; round < 3; ++round) {
    testing::TempDir temp;
    ASSERT_NO_FATAL_FAILURE(leave_stale_socket(temp.path() / "instance.sock"));
    testing::write_file(temp.path() / "instance.lock", "");

    platform::LaunchSpec probe{PELMORA_INSTANCE_PROBE, {temp.path().string(), std::to_string(kStarts)},
                               environment::snapshot()};
    environment::assign(probe.environment, "LD_PRELOAD", PELMORA_SLOW_UNLINK);
    testing::expect_one_elected(probe, temp.path(), kStarts, "round " + std::to_string(round));
  }
}

TEST(SingleInstance, StaleSocketIsTakenOver) {
  testing::TempDir temp;
  ASSERT_NO_FATAL_FAILURE(leave_stale_socket(temp.path() / "instance.sock"));

  auto start = InstanceStart::begin(temp.path(), {});
  ASSERT_TRUE(start) << start.error();
  EXPECT_TRUE(start->guard);
}

TEST(SingleInstance, SocketFolderMustBePrivate) {
  testing::TempDir temp;
  testing::ScopedEnvironment env;
  env.set("XDG_RUNTIME_DIR", temp.path().string());
  // A runtime folder that others can enter is passed over for /tmp.
  ::chmod(temp.path().c_str(), 0755);
  auto fallback = instance_socket_dir("com.pm-dkz.app.test");
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(fallback->parent_path(), "/tmp");
  std::filesystem::remove(*fallback);
  ::chmod(temp.path().c_str(), 0700);
  auto dir = instance_socket_dir("com.pm-dkz.app");
  ASSERT_TRUE(dir) << dir.error();
  struct stat info {};
  ASSERT_EQ(::stat(dir->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(dir->parent_path(), temp.path());
  // A folder of the right name that others can enter is refused.
  ::chmod(dir->c_str(), 0755);
  EXPECT_FALSE(instance_socket_dir("com.pm-dkz.app"));
}

}  // namespace
}  // namespace pelmora::shell
