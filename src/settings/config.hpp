#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pelmora::settings {

// The settings record stored as config.json; every field may be absent.
struct Config {
  std::optional<std::map<std::string, std::string>> env_vars;
  std::optional<std::uint32_t> config_version;
  std::optional<std::string> frpc_version;
  std::optional<std::string> frpc_filename;
  std::optional<std::string> dkz_version;
  std::optional<bool> force_tls;
  std::optional<bool> use_doh;
  std::optional<std::string> doh_addr;

  bool operator==(const Config&) const = default;
};

// The record a new settings file gets.
Config default_config();

// Runs the migration that every load applies.
void migrate(Config& config);

// The pretty two-space layout with all eight keys, nulls for absent values
// and no newline after the last brace.
std::string to_json_text(const Config& config);

// Accepts the eight keys in any order (others ignored, a repeated one
// refused) or an array of exactly eight values in field order.
Result<Config> parse_config(std::string_view text);

}  // namespace pelmora::settings
