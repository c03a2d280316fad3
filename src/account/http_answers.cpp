/*
 * Shared helpers for service answers: checking and finding header values, decoding JSON bodies
 * with the client's error wording, and choosing the proxy mode from the environment.
 */
#include "account/http_answers.hpp"

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/environment.hpp"

namespace pelmora::account {
namespace {

}  // namespace

bool is_header_text(std::string_view value) {
  // Reading bytes as unsigned makes 0x80 and above fail the check rather than count as negative
  // chars; DEL (0x7F) is refused too.
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

std::string header_not_text_error(std::string_view name) {
  return fmt::format("failed to convert header to a str: header `{}` holds bytes that are not visible ASCII", name);
}

std::optional<std::string> first_header(const std::vector<platform::HttpHeader>& headers, std::string_view name) {
  // With duplicate headers only the first value is returned; a missing header gives nullopt.
  for (const auto& header : headers)
    if (ascii::iequals(header.name, name)) return header.value;
  return std::nullopt;
}

Result<Json> decode_json_body(std::string_view body) {
  try {
    // Errors from the JSON library come back as a decoding error rather than an exception.
    return Json::parse(body.begin(), body.end());
  } catch (const Json::exception& error) {
    return decoding_error(error.what());
  }
}

Error decoding_error(std::string_view reason) { return fail(fmt::format("error decoding response body: {}", reason)); }

platform::ProxyMode proxy_mode_from_environment() {
  return environment::flag_on("BYPASS_PROXY") ? platform::ProxyMode::None : platform::ProxyMode::Environment;
}

}  // namespace pelmora::account
