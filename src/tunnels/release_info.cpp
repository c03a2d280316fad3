/*
 * Decodes the JSON answer to the release query into a ReleaseInfo and trims slashes from a version
 * text. Each required member is checked for presence and type before it is read. Every failure
 * passes through decoding_error, so all messages share one prefix, and the detail names the
 * missing or mistyped field.
 */
#include "tunnels/release_info.hpp"

#include <fmt/format.h>

#include "core/json.hpp"

namespace pelmora::tunnels {
namespace {

// Reads member `key` of `object` as a text, an object or an array.
Result<const Json*> member(const Json& object, const char* key, Json::value_t type, const char* type_name) {
  // Only `key` is looked up, and no other member of `object` is examined here, so extra fields are
  // accepted.
  auto found = object.find(key);
  if (found == object.end()) return fail(fmt::format("missing field `{}`", key));
  if (found->type() != type) return fail(fmt::format("invalid type for `{}`: {}, expected {}", key, found->type_name(), type_name));
  // The pointer refers into `object`, so it is valid only as long as that Json lives.
  return &*found;
}

Error decoding_error(const std::string& detail) {
  return fail(fmt::format("版本信息无效: error decoding response body: {}", detail));
}

}  // namespace

Result<ReleaseInfo> parse_release_info(std::string_view body) {
  Json document;
  try {
    // A parse failure arrives as an exception, and its text becomes the detail.
    document = Json::parse(body);
  } catch (const Json::exception& e) {
    return decoding_error(e.what());
  }
  if (!document.is_object()) return decoding_error(fmt::format("invalid type: {}, expected struct SoftwareInfo", document.type_name()));
  auto data = member(document, "data", Json::value_t::object, "struct SoftwareData");
  if (!data) return decoding_error(data.error());
  auto latest = member(**data, "latest", Json::value_t::string, "a string");
  if (!latest) return decoding_error(latest.error());
  auto source = member(**data, "source", Json::value_t::array, "a sequence");
  if (!source) return decoding_error(source.error());
  ReleaseInfo info;
  info.latest = (*latest)->get<std::string>();
  // An empty `source` array gives an empty list. The first bad entry fails the whole answer, so no
  // partial list is returned.
  for (const Json& entry : **source) {
    if (!entry.is_object()) return decoding_error(fmt::format("invalid type: {}, expected struct Source", entry.type_name()));
    auto label = member(entry, "label", Json::value_t::string, "a string");
    if (!label) return decoding_error(label.error());
    auto value = member(entry, "value", Json::value_t::string, "a string");
    if (!value) return decoding_error(value.error());
    info.source.push_back({(*label)->get<std::string>(), (*value)->get<std::string>()});
  }
  return info;
}

// Example: "//1.2//" becomes "1.2". A text made only of slashes becomes empty.
std::string release_version(std::string_view latest) {
  while (!latest.empty() && latest.front() == '/') latest.remove_prefix(1);
  while (!latest.empty() && latest.back() == '/') latest.remove_suffix(1);
  return std::string(latest);
}

}  // namespace pelmora::tunnels
