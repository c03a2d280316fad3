/*
 * Gives each tunnel test its own copy of the fake client, named from the pid and a process-wide
 * counter, for example frpc_test_4242_0 and then frpc_test_4242_1. The process registry and the
 * config are pointed at that name. Teardown stops registered clients, kills by that image name and
 * clears the FAKE_FRPC_ variables.
 */
#include "support/tunnel_fixture.hpp"

#include <unistd.h>

#include <atomic>

#include "core/environment.hpp"
#include "platform/process.hpp"
#include "support/process_census.hpp"

namespace pelmora::testing {

TunnelFixture::TunnelFixture() {
  static std::atomic<int> counter{0};
  client_file_name_ = "frpc_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  std::filesystem::copy_file(fake_frpc_path(), data_dir() / client_file_name_);
  core().frpc_processes().set_client_image_name(client_file_name_);
  (void)core().config().update([&](settings::Config& config) {
    config.frpc_filename = client_file_name_;
    return Status{};
  });
}

TunnelFixture::~TunnelFixture() {
  // Registered children are stopped through the registry first; processes are then killed by the
  // image name, and that result is ignored.
  core().frpc_processes().stop_all();
  (void)platform::kill_by_image(client_file_name_);
  // Scripts for the fake stay with the test that set them.
  for (const auto& [name, value] : environment::snapshot())
    if (name.starts_with("FAKE_FRPC_")) environment::unset(name);
}

Result<Json> TunnelFixture::start(const std::string& id, const std::string& tunnel_id, const std::string& token) {
  return invoke("start_frpc_instance",
                {{"id", id}, {"token", token}, {"tunnelId", tunnel_id}, {"name", "隧道 " + id}, {"remote", "node.example:" + id}});
}

std::vector<std::string> TunnelFixture::messages(const std::string& name) {
  std::vector<std::string> out;
  for (const auto& event : shell().events())
    if (event.name == name) out.push_back(event.payload.at("message").get<std::string>());
  return out;
}

bool TunnelFixture::wait_for_messages(const std::string& name, std::size_t count) {
  // eventually keeps calling messages, so each check rescans every event so far.
  return eventually([&] { return messages(name).size() >= count; });
}

}  // namespace pelmora::testing
