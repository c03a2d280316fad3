#include <gtest/gtest.h>

#include <vector>

#include "core/environment.hpp"
#include "platform/process.hpp"
#include "support/process_census.hpp"
#include "tunnels/frpc_processes.hpp"

namespace pelmora {
namespace {

class NoEvents : public EventSink {
 public:
  Status emit(std::string_view, const Json&, EventTarget) override { return {}; }
};

TEST(FrpcProcesses, ObserverSeesEveryChangeWithTheLockReleased) {
  NoEvents events;
  tunnels::FrpcProcesses processes(events);
  std::vector<std::size_t> seen;
  // Reading the registry from the observer blocks for good if it is called
  // with the lock held.
  processes.on_change([&] { seen.push_back(processes.snapshot().size()); });

  std::vector<platform::StartedProcess> children;
  auto add = [&](const std::string& id, std::vector<std::string> arguments) {
    auto reservation = processes.reserve(id);
    ASSERT_TRUE(reservation.ok()) << reservation.error();
    auto started = platform::start_process({testing::fake_frpc_path(), std::move(arguments), environment::snapshot()});
    ASSERT_TRUE(started.ok()) << started.error();
    const std::uint32_t pid = started->child.pid();
    processes.register_instance(std::move(*reservation), {std::move(started->child), id, "remote", pid});
    children.push_back(std::move(*started));  // its pipes stay open
  };
  add("running", {"-p", "running"});
  add("ends", {"-v"});
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2}));

  // A reservation alone, a running child and a stop of nothing change
  // nothing.
  { auto held = processes.reserve("other"); }
  EXPECT_EQ(processes.check_running("running"), tunnels::FrpcProcesses::Check::Running);
  ASSERT_FALSE(*processes.stop("never-started"));
  EXPECT_EQ(seen.size(), 2u);

  // The child that ended by itself leaves, then the stopped one.
  ASSERT_TRUE(testing::eventually(
      [&] { return processes.check_running("ends") == tunnels::FrpcProcesses::Check::Ended; }));
  ASSERT_TRUE(*processes.stop("running"));
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 1, 0}));
  EXPECT_TRUE(processes.stop_all().empty());
  EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
}  // namespace pelmora
