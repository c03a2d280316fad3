#pragma once

#include <string>
#include <vector>

#include "support/core_fixture.hpp"

namespace pelmora::testing {

// A core whose data directory holds the fake tunnel client under a file
// name of its own (so "stop every client" only reaches this test's
// children), recorded in config.json. Every child still registered is
// killed, and every FAKE_FRPC_* script variable removed, when the fixture
// goes.
class TunnelFixture : public CoreFixture {
 public:
  TunnelFixture();
  ~TunnelFixture();

  const std::string& client_file_name() const { return client_file_name_; }

  Result<Json> start(const std::string& id, const std::string& tunnel_id = "1",
                     const std::string& token = "secret-token-4711");

  // The messages of every event `name` so far, in order.
  std::vector<std::string> messages(const std::string& name);
  // Waits until `name` has at least `count` messages.
  bool wait_for_messages(const std::string& name, std::size_t count);

 private:
  std::string client_file_name_;
};

}  // namespace pelmora::testing
