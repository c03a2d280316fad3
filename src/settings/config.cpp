/*
 * Reads and writes the settings record as JSON text. parse_config parses with a callback that
 * catches repeated top-level keys, then fills each field through read_field by its index in
 * kFields, whether the root is an object or an eight-element array. to_json_text writes the fields
 * back in that order. migrate brings a loaded record to version 2 and keeps force_tls, use_doh and
 * doh_addr in agreement with their env_vars entries. The order of kFields is shared by
 * read_field's cases, the array form and the writer, so the three must change together.
 */
#include "settings/config.hpp"

#include <array>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/app_identity.hpp"

namespace pelmora::settings {
namespace {

// The file is read into the map-based JSON type: the launcher's ordered one
// scans its members at every insertion, which makes a large `env_vars`
// quadratic to read. Field order matters only when writing.
using FileJson = nlohmann::json;

// Index i is case i in read_field and element i of the array form. env_vars must stay first,
// because to_json_text writes it before the others.
constexpr std::array<std::string_view, 8> kFields = {
    "env_vars", "config_version", "frpc_version", "frpc_filename",
    "dkz_version", "force_tls", "use_doh", "doh_addr"};

Result<std::optional<std::string>> read_text(const FileJson& value, std::string_view field) {
  // A JSON null reads as absent, just like a missing key.
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return fail(fmt::format("invalid type for `{}`: expected a string", field));
  return std::optional<std::string>(value.get<std::string>());
}

Result<std::optional<bool>> read_flag(const FileJson& value, std::string_view field) {
  if (value.is_null()) return std::optional<bool>();
  if (!value.is_boolean()) return fail(fmt::format("invalid type for `{}`: expected a boolean", field));
  return std::optional<bool>(value.get<bool>());
}

Result<std::optional<std::uint32_t>> read_version(const FileJson& value) {
  if (value.is_null()) return std::optional<std::uint32_t>();
  // Non-negative literals parse as unsigned. The signed branch still accepts a non-negative signed
  // value, while -1, 2^32 and floats such as 2.0 fall through to the error.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= UINT32_MAX)
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(value.get<std::uint64_t>()));
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= UINT32_MAX)
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(value.get<std::int64_t>()));
  // The message names config_version because this reader serves only that field.
  return fail("invalid value for `config_version`: expected an unsigned 32-bit number");
}

Result<std::optional<std::map<std::string, std::string>>> read_env_vars(const FileJson& value) {
  using Map = std::map<std::string, std::string>;
  if (value.is_null()) return std::optional<Map>();
  if (!value.is_object()) return fail("invalid type for `env_vars`: expected a map");
  Map map;
  // The members come sorted, so each one goes in at the end.
  for (const auto& [name, entry] : value.get_ref<const FileJson::object_t&>()) {
    if (!entry.is_string()) return fail(fmt::format("invalid type for `env_vars.{}`: expected a string", name));
    map.emplace_hint(map.end(), name, entry.get_ref<const std::string&>());
  }
  return std::optional<Map>(std::move(map));
}

// Fills the field at `index` of the record from `value`.
Status read_field(Config& config, std::size_t index, const FileJson& value) {
  // Moves a successful read into its field. On an error the field is left unchanged.
  auto store = [](auto result, auto& target) -> Status {
    if (!result) return std::move(result).take_error();
    target = std::move(*result);
    return {};
  };
  switch (index) {
    case 0: return store(read_env_vars(value), config.env_vars);
    case 1: return store(read_version(value), config.config_version);
    case 2: return store(read_text(value, kFields[2]), config.frpc_version);
    case 3: return store(read_text(value, kFields[3]), config.frpc_filename);
    case 4: return store(read_text(value, kFields[4]), config.dkz_version);
    case 5: return store(read_flag(value, kFields[5]), config.force_tls);
    case 6: return store(read_flag(value, kFields[6]), config.use_doh);
    // Index 7 and any index beyond it go to doh_addr; the callers pass only 0 to 7.
    default: return store(read_text(value, kFields[7]), config.doh_addr);
  }
}

// The JSON library keeps the last of repeated keys, so repeats at the top
// level are found while parsing.
Result<FileJson> parse_refusing_repeats(std::string_view text) {
  // depth counts the objects and arrays that are open, so depth 1 means the root object's own
  // keys.
  int depth = 0;
  std::set<std::string> top_keys;
  std::string repeated;
  FileJson::parser_callback_t callback = [&](int, FileJson::parse_event_t event, FileJson& parsed) {
    switch (event) {
      case FileJson::parse_event_t::object_start:
      case FileJson::parse_event_t::array_start: ++depth; break;
      case FileJson::parse_event_t::object_end:
      case FileJson::parse_event_t::array_end: --depth; break;
      case FileJson::parse_event_t::key:
        // Only the first repeated name is kept for the message, and parsing carries on to the end.
        if (depth == 1 && !top_keys.insert(parsed.get_ref<const std::string&>()).second && repeated.empty())
          repeated = parsed.get_ref<const std::string&>();
        break;
      default: break;
    }
    return true;
  };
  try {
    FileJson parsed = FileJson::parse(text.begin(), text.end(), callback);
    // A repeat is reported only when the whole text parsed, so syntax errors take precedence.
    if (!repeated.empty()) return fail(fmt::format("duplicate field `{}`", repeated));
    return parsed;
  } catch (const FileJson::exception& e) {
    // Syntax errors come back as the library's message instead of an exception.
    return fail(e.what());
  }
}

}  // namespace

Config default_config() {
  Config config;
  // The version is already 2, so migrate leaves frpc_version and frpc_filename absent instead of
  // setting them to empty text.
  config.config_version = 2;
  config.dkz_version = std::string(kAppVersion);
  return config;
}

void migrate(Config& config) {
  // A missing env_vars becomes an empty map so that the entries below can be written.
  if (!config.env_vars) config.env_vars.emplace();
  auto& env = *config.env_vars;
  // Only a record with no version, or with version 0, gets empty frpc fields and the current
  // launcher version.
  if (!config.config_version || *config.config_version == 0) {
    if (!config.frpc_version) config.frpc_version = "";
    if (!config.frpc_filename) config.frpc_filename = "";
    if (!config.dkz_version) config.dkz_version = std::string(kAppVersion);
  }
  auto env_on = [&](const char* name) {
    auto it = env.find(name);
    return it != env.end() && it->second == "true";
  };
  // A flag missing from the record is taken from its env entry, which counts as on only when it is
  // exactly "true".
  if (!config.force_tls) config.force_tls = env_on("FRPC_FORCE_TLS");
  if (!config.use_doh) config.use_doh = env_on("USE_DOH");
  // An empty doh_addr is replaced too, by DOH_ADDR from env_vars or else by empty text.
  if (!config.doh_addr || config.doh_addr->empty()) {
    auto it = env.find("DOH_ADDR");
    config.doh_addr = it != env.end() ? it->second : "";
  }
  // The fields win over env_vars: with force_tls false and FRPC_FORCE_TLS set to "true", the entry
  // becomes "false".
  env["FRPC_FORCE_TLS"] = *config.force_tls ? "true" : "false";
  env["USE_DOH"] = *config.use_doh ? "true" : "false";
  env["DOH_ADDR"] = *config.doh_addr;
  config.config_version = 2;
}

std::string to_json_text(const Config& config) {
  // Written by hand, member by member, so that the time grows with the
  // size of the file; the JSON library escapes each text.
  auto quoted = [](std::string_view text) {
    // The replace handler keeps dump from throwing on invalid UTF-8 bytes.
    return FileJson(text).dump(-1, ' ', false, FileJson::error_handler_t::replace);
  };
  std::string out = "{\n  \"env_vars\": ";
  if (!config.env_vars) {
    out += "null";
  } else if (config.env_vars->empty()) {
    out += "{}";
  } else {
    out += "{";
    const char* separator = "\n    ";
    for (const auto& [name, value] : *config.env_vars) {
      out += separator;
      out += quoted(name);
      out += ": ";
      out += quoted(value);
      separator = ",\n    ";
    }
    out += "\n  }";
  }
  auto member = [&](std::string_view name, const std::optional<std::string>& value) {
    out += fmt::format(",\n  \"{}\": {}", name, value ? *value : "null");
  };
  auto text_value = [&](const std::optional<std::string>& value) -> std::optional<std::string> {
    return value ? std::optional<std::string>(quoted(*value)) : std::nullopt;
  };
  auto flag_value = [](const std::optional<bool>& value) -> std::optional<std::string> {
    return value ? std::optional<std::string>(*value ? "true" : "false") : std::nullopt;
  };
  member(kFields[1], config.config_version ? std::optional<std::string>(std::to_string(*config.config_version))
                                                 : std::nullopt);
  member(kFields[2], text_value(config.frpc_version));
  member(kFields[3], text_value(config.frpc_filename));
  member(kFields[4], text_value(config.dkz_version));
  member(kFields[5], flag_value(config.force_tls));
  member(kFields[6], flag_value(config.use_doh));
  member(kFields[7], text_value(config.doh_addr));
  out += "\n}";
  return out;
}

Result<Config> parse_config(std::string_view text) {
  auto parsed = parse_refusing_repeats(text);
  if (!parsed) return std::move(parsed).take_error();
  const FileJson& root = *parsed;
  Config config;
  if (root.is_array()) {
    // The array form must hold exactly eight values, so [] and nine values are both refused.
    if (root.size() != kFields.size())
      return fail(fmt::format("invalid length {}, expected an array of 8 elements", root.size()));
    for (std::size_t i = 0; i < kFields.size(); ++i)
      if (auto status = read_field(config, i, root[i]); !status) return std::move(status).take_error();
    return config;
  }
  if (!root.is_object()) return fail("invalid type: expected struct Config");
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    auto it = root.find(std::string(kFields[i]));
    // Absent keys leave their fields empty, and keys outside kFields are never looked at.
    if (it == root.end()) continue;
    if (auto status = read_field(config, i, *it); !status) return std::move(status).take_error();
  }
  return config;
}

}  // namespace pelmora::settings
