#include "app/command_table.hpp"

namespace pelmora::app {
namespace {

using enum CommandKind;
using enum ArgType;

const std::vector<CommandSpec>& table() {
  static const std::vector<CommandSpec> commands = {
      {"set_env", Sync, {{"key", Text}, {"value", Text}}},
      {"get_env", Sync, {{"key", Text}}},
      {"get_build_info", Sync, {}},
      {"get_dkz_version", Sync, {}},
      {"get_system_info", Sync, {}},
      {"get_app_data_dir", Sync, {}},
      {"open_app_data_dir", Sync, {}},
      {"check_is_autostart", Sync, {}},
      {"check_proxy_bypass", Sync, {}},
      {"get_detailed_system_info", Sync, {}},
      {"check_frpc_status", Async, {{"id", Text}}},
      {"start_frpc_instance", Async,
       {{"id", Text}, {"token", Text}, {"tunnelId", Text}, {"name", Text}, {"remote", Text}}},
      {"stop_frpc_instance", Async, {{"id", Text}}},
      {"kill_all_processes", Async, {}},
      {"get_frpc_version", Async, {}},
      {"get_frpc_cli_version", Async, {}},
      {"check_and_download", Async, {}},
      {"download_frpc", Async, {}},
      {"emit_event", Async, {{"event", Text}, {"payload", Any}}},
      {"exit_app", Async, {}},
      {"toggle_auto_start", Async, {{"enable", Flag}}},
      {"check_auto_start", Async, {}},
      {"debug_auto_start", Async, {}},
      {"get_local_ports", Async, {}},
      {"check_update", Async, {}},
      {"install_update", Async, {}},
      {"download_and_install_update", Async, {}},
      {"start_local_oauth_server", Async, {}},
      {"oauth_callback", Async, {{"code", Text}, {"redirectUrl", Text, true}}},
      {"tolv_request_login", Async, {}},
      {"tolv_wait_authorization", Async, {{"requestUuid", Text}}},
      {"tolv_poll_login", Async, {{"requestUuid", Text}}},
      {"tolv_cancel_wait", Async, {{"requestUuid", Text}}},
      {"tolv_generate_public_key", Async, {}},
      {"proxy_api", Async, {{"url", Text}, {"method", Text}, {"headers", Any, true}, {"body", Any, true}}},
      {"tcp_ping", Async, {{"host", Text}, {"port", Port}}},
      {"test_network_connection", Async, {}},
  };
  return commands;
}

}  // namespace

std::span<const CommandSpec> command_table() { return table(); }

const CommandSpec* find_command(std::string_view name) {
  if (name.size() < 7 || name.size() > 27) return nullptr;
  for (const auto& spec : table())
    if (spec.name == name) return &spec;
  return nullptr;
}

}  // namespace pelmora::app
