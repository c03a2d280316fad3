#include "shell/logic/single_instance.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <future>

#include <gtest/gtest.h>

#include "core/environment.hpp"
#include "support/temp_dir.hpp"

namespace pelmora::shell {
namespace {

TEST(SingleInstance, SecondStartHandsOverItsArgumentsAndFolder) {
  testing::TempDir temp;
  auto first = InstanceStart::begin(temp.path(), {});
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->guard);
  EXPECT_FALSE(first->handed_over);

  const Handoff second_args{{"/usr/bin/pelmora_dkz", "pelmora://start?id=1", "中文 \"quoted\""}, "/home/u/dir"};
  auto second = std::async(std::launch::async, [&] { return InstanceStart::begin(temp.path(), second_args); });
  std::optional<Handoff> received;
  while (!received) received = first->guard->accept_one();
  auto result = second.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->handed_over);
  EXPECT_FALSE(result->guard);
  EXPECT_EQ(received->args, second_args.args);
  EXPECT_EQ(received->cwd, second_args.cwd);
}

TEST(SingleInstance, StaleSocketIsTakenOver) {
  testing::TempDir temp;
  // The socket file of an instance that ended without removing it.
  const auto socket_path = temp.path() / "instance.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(std::filesystem::exists(socket_path));

  auto start = InstanceStart::begin(temp.path(), {});
  ASSERT_TRUE(start) << start.error();
  EXPECT_TRUE(start->guard);
}

TEST(SingleInstance, SocketFolderMustBePrivate) {
  testing::TempDir temp;
  const auto saved = environment::get("XDG_RUNTIME_DIR");
  ASSERT_TRUE(environment::set("XDG_RUNTIME_DIR", temp.path().string()));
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
  if (saved) (void)environment::set("XDG_RUNTIME_DIR", *saved);
  else environment::unset("XDG_RUNTIME_DIR");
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
