#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "settings/config_store.hpp"

namespace pelmora::settings {

// The variable's value from the process environment, else its entry in the
// settings file.
Result<std::optional<std::string>> get_env(ConfigStore& store, std::string_view key);

// Sets the process variable, then records it in the settings file (an empty
// value removes the entry) and mirrors the three typed fields. Refuses a
// change that would grow the environment past what a tunnel client can be
// handed (see child_environment.hpp).
Status set_env(ConfigStore& store, std::string_view key, std::string_view value);

// Copies the settings into the process environment at start-up.
void apply_to_environment(const Config& config);

}  // namespace pelmora::settings
