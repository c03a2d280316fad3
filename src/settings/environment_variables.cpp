/*
 * Keeps named variables in two places: the process environment and the env_vars map of the
 * settings record. get_env prefers the live process value, set_env changes the process first and
 * then the file through ConfigStore::update, and apply_to_environment copies the file into the
 * process at start-up.
 */
#include "settings/environment_variables.hpp"

#include <fmt/format.h>

#include "core/environment.hpp"
#include "core/utf8.hpp"
#include "settings/child_environment.hpp"

namespace pelmora::settings {

Result<std::optional<std::string>> get_env(ConfigStore& store, std::string_view key) {
  // A process value that is not valid UTF-8 is passed over in favour of the stored entry.
  if (auto value = environment::get(key); value && utf8::is_valid(*value)) return value;
  auto config = store.load();
  if (!config) return std::move(config).take_error();
  if (config->env_vars) {
    auto it = config->env_vars->find(std::string(key));
    if (it != config->env_vars->end()) return std::optional<std::string>(it->second);
  }
  return std::optional<std::string>();
}

namespace {

// A change that grows the environment past what a client can be handed is
// refused: every start would fail after it.
Status check_growth(std::string_view key, std::string_view value) {
  environment::Variables now = environment::snapshot();
  environment::Variables next = now;
  environment::assign(next, key, value);
  // A change that adds no bytes, such as a removal, passes without the fit check.
  if (environment_bytes(next) <= environment_bytes(now)) return {};
  if (auto fits = check_child_environment(next); !fits) return fail(fmt::format("无法设置 {}: {}", key, fits.error()));
  return {};
}

}  // namespace

Status set_env(ConfigStore& store, std::string_view key, std::string_view value) {
  if (auto status = check_growth(key, value); !status) return status;
  // The process variable is set before the file is updated, and it keeps the new value if the
  // update fails.
  if (auto status = environment::set(key, value); !status) return status;
  auto saved = store.update([&](Config& config) -> Status {
    auto& env = config.env_vars ? *config.env_vars : config.env_vars.emplace();
    if (value.empty())
      env.erase(std::string(key));
    else
      env[std::string(key)] = std::string(value);
    if (key == "DOH_ADDR") config.doh_addr = std::string(value);
    // Only the exact text true turns these flags on; any other value, empty included, turns them
    // off.
    if (key == "FRPC_FORCE_TLS") config.force_tls = value == "true";
    if (key == "USE_DOH") config.use_doh = value == "true";
    return {};
  });
  if (!saved) return std::move(saved).take_error();
  return {};
}

void apply_to_environment(const Config& config) {
  // Empty entries are skipped. The typed fields set below come after the map, so they win over map
  // entries of the same names, and both flags are written even when absent, as false.
  if (config.env_vars) {
    for (const auto& [name, value] : *config.env_vars)
      if (!value.empty()) (void)environment::set(name, value);  // a name the environment cannot hold is skipped
  }
  (void)environment::set("FRPC_FORCE_TLS", config.force_tls.value_or(false) ? "true" : "false");
  (void)environment::set("USE_DOH", config.use_doh.value_or(false) ? "true" : "false");
  if (config.doh_addr && !config.doh_addr->empty()) (void)environment::set("DOH_ADDR", *config.doh_addr);
}

}  // namespace pelmora::settings
