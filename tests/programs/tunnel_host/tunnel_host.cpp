// A launcher core that starts one tunnel client and then quits while it
// runs, as the tray's "quit and keep the tunnels" does. The client follows
// FAKE_FRPC_SCRIPT from the environment.
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "support/core_fixture.hpp"
#include "support/process_census.hpp"

int main() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // lines end in a line feed alone, as the test reads them
#endif
  pelmora::testing::CoreFixture fixture;
  std::filesystem::copy_file(pelmora::testing::fake_frpc_path(), fixture.data_dir() / "frpc_host_client");
  (void)fixture.core().config().update([](pelmora::settings::Config& config) {
    config.frpc_filename = "frpc_host_client";
    return pelmora::Status{};
  });
  auto answer = fixture.invoke("start_frpc_instance",
                               {{"id", "1"}, {"token", "t"}, {"tunnelId", "1"}, {"name", "n"}, {"remote", "r"}});
  fmt::print("{}\n", answer.ok() ? answer->dump() : answer.error());
  return answer.ok() ? 0 : 1;
}
