/*
 * Builds what a tunnel client is launched with: its argument list from the token, the tunnel id
 * and the environment flags, a printable command line with the token masked, and an adjusted copy
 * of the launcher's environment. That copy is cached together with the result of its size check.
 * It is rebuilt only when environment::generation() changes, so every call in between gets the
 * same variables or the same error.
 */
#include "tunnels/client_launch.hpp"

#include <cstdint>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "settings/child_environment.hpp"

namespace pelmora::tunnels {
namespace {

// Printed in place of the token, so a logged command line never shows it.
constexpr std::string_view kTokenMask = "******";

constexpr std::string_view kProxyVariables[] = {"HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy",
                                                "NO_PROXY",   "no_proxy",    "ALL_PROXY",  "all_proxy"};

// A variable counts as set only with a non-empty value that is valid text.
std::optional<std::string> set_text(std::string_view name) {
  auto value = environment::get(name);
  // An empty value or one that is not valid UTF-8 counts as unset, so an empty DOH_ADDR adds no
  // flags.
  if (!value || value->empty() || !utf8::is_valid(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string> client_arguments(std::string_view token, std::string_view tunnel_id) {
  std::vector<std::string> arguments = {"-u", std::string(token), "-p", std::string(tunnel_id)};
  const bool use_doh = environment::flag_on("USE_DOH");
  const auto doh_address = set_text("DOH_ADDR");
  if (use_doh) arguments.emplace_back("--use-doh");
  if (environment::flag_on("FRPC_DEBUG")) arguments.emplace_back("--debug");
  if (environment::flag_on("FRPC_FORCE_TLS")) arguments.emplace_back("--force-tls");
  // A DOH_ADDR on its own turns DoH on. With USE_DOH off the list ends "--use-doh --doh-addr
  // <address>". With USE_DOH on, "--use-doh" stays where it was added and is not repeated.
  if (doh_address) {
    if (!use_doh) arguments.emplace_back("--use-doh");
    arguments.emplace_back("--doh-addr");
    arguments.push_back(*doh_address);
  }
  return arguments;
}

std::string printed_command_line(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::string line = fmt::format("{:?}", program.string());
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Only the element right after a "-u" is masked; the i > 0 test keeps the first argument from
    // reading before the vector's start.
    bool token = i > 0 && arguments[i - 1] == "-u";
    line += fmt::format(" {:?}", token ? std::string(kTokenMask) : arguments[i]);
  }
  return line;
}

Result<std::shared_ptr<const environment::Variables>> client_environment() {
  struct Built {
    std::uint64_t generation = 0;
    std::shared_ptr<const environment::Variables> variables;
    Status fits;
  };
  // Shared by all calls. The lock is held through the build, so two callers never build at the
  // same time or read a half-written cache.
  static std::mutex mutex;
  static std::optional<Built> built;

  std::lock_guard<std::mutex> held(mutex);
  // Read before the snapshot: a change in between only builds once more.
  const std::uint64_t generation = environment::generation();
  if (!built || built->generation != generation) {
    auto variables = std::make_shared<environment::Variables>(environment::snapshot());
    if (environment::flag_on("BYPASS_PROXY")) {
      for (auto name : kProxyVariables) environment::assign(*variables, name, "");
      environment::assign(*variables, "WINHTTP_NO_PROXY", "*");
    }
    // The check's outcome is cached with the variables, so an oversized environment fails every
    // call until the generation moves.
    Status fits = settings::check_child_environment(*variables);
    built = Built{generation, std::move(variables), std::move(fits)};
  }
  if (!built->fits) return fail(fmt::format("无法启动 frpc: {}", built->fits.error()));
  return built->variables;
}

}  // namespace pelmora::tunnels
