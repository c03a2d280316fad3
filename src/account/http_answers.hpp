#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/http_client.hpp"

// Reading the services' answers the same way everywhere.
namespace pelmora::account {

// A header value is text when every byte is TAB or 0x20-0x7E.
bool is_header_text(std::string_view value);

// The header layer's error for a value that is not text.
std::string header_not_text_error(std::string_view name);

// The first value of the header `name` (letter case ignored).
std::optional<std::string> first_header(const std::vector<platform::HttpHeader>& headers, std::string_view name);

// The body as JSON; the error is the client's decoding description.
Result<Json> decode_json_body(std::string_view body);

// The decoding error for a JSON body of the wrong shape.
Error decoding_error(std::string_view reason);

// Whether the environment setting asks to go around every proxy.
platform::ProxyMode proxy_mode_from_environment();

}  // namespace pelmora::account
