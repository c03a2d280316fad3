#include "shell/logic/url_request.hpp"

#include <windows.h>
#include <winhttp.h>

#include <optional>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/wide_text.hpp"

// The same reading as on the other systems, by the parser of the HTTP
// library that sends the request here (WinHTTP).
namespace pelmora::shell {
namespace {

using url_request_backend::default_port;

// Bytes outside ASCII go out percent-encoded.
std::string encode_non_ascii(std::string_view text) {
  // Each byte of 0x80 or above becomes three characters, so 0xC3 becomes "%C3"; ASCII, including
  // an existing '%', is copied unchanged.
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80)
      out += fmt::format("%{:02X}", c);
    else
      out += ch;
  }
  return out;
}

std::string piece(const wchar_t* text, DWORD length) {
  // A null part gives an empty string; otherwise length wide characters are narrowed.
  return text == nullptr ? std::string() : wide::narrow(std::wstring_view(text, length));
}

}  // namespace

Result<RequestUrl> url_request_backend::read_with_library(std::string_view text) {
  // The authority ends at the first "/", "?" or "#" after "//".
  const std::size_t authority_start = text.find("//") + 2;
  // With none of "/?#" after it, the authority runs to the end of the text.
  const std::size_t authority_end = std::min(text.find_first_of("/?#", authority_start), text.size());
  for (unsigned char c : text.substr(authority_start, authority_end - authority_start))
    if (c >= 0x80) return fail("a host outside ASCII");

  // Only the part after the authority is encoded, so the prefix keeps its length and authority_end
  // stays a valid index into address.
  std::string address = std::string(text.substr(0, authority_end)) + encode_non_ascii(text.substr(authority_end));
  std::string fragment;
  // The search starts at authority_end, because the authority cannot hold '#'; the fragment is
  // kept out of the cracked text and added back to parts afterwards.
  if (auto hash = address.find('#', authority_end); hash != std::string::npos) {
    fragment = address.substr(hash + 1);
    address.resize(hash);
  }
  const std::wstring wide_address = wide::widen(address);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // Non-zero lengths with null pointers make WinHttpCrackUrl return pointers into wide_address,
  // which must outlive every piece call below.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUserNameLength = parts.dwPasswordLength =
      parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide_address.c_str(), static_cast<DWORD>(wide_address.size()), 0, &parts))
    return fail("the address does not parse");

  RequestUrl out;
  const std::string host = piece(parts.lpszHostName, parts.dwHostNameLength);
  if (host.empty()) return fail("the address has no host");
  out.parts.scheme = ascii::lower(piece(parts.lpszScheme, parts.dwSchemeLength));
  out.parts.has_authority = true;
  out.parts.host = ascii::lower(host);
  out.parts.username = piece(parts.lpszUserName, parts.dwUserNameLength);
  out.parts.password = piece(parts.lpszPassword, parts.dwPasswordLength);
  if (parts.nPort != default_port(out.parts.scheme)) out.parts.port = parts.nPort;
  out.parts.path = piece(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (out.parts.path.empty()) out.parts.path = "/";
  std::string extra = piece(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // With the fragment already removed, the extra information can only be "?query"; anything else
  // is dropped.
  if (!extra.empty() && extra.front() == '?') out.parts.query = extra.substr(1);
  out.parts.fragment = fragment;

  // Rebuilt from the parts just read, without the fragment, which never
  // leaves this side.
  std::string rebuilt = out.parts.scheme + "://";
  // User information goes out only if either part is set: "u" gives "u@", a password alone gives
  // ":p@".
  if (!out.parts.username.empty() || !out.parts.password.empty()) {
    rebuilt += out.parts.username;
    if (!out.parts.password.empty()) rebuilt += ":" + out.parts.password;
    rebuilt += "@";
  }
  rebuilt += out.parts.host;
  // Only a port other than the default is written, as in ":8080".
  if (out.parts.port) rebuilt += fmt::format(":{}", *out.parts.port);
  rebuilt += out.parts.path;
  if (!out.parts.query.empty()) rebuilt += "?" + out.parts.query;
  out.to_send = std::move(rebuilt);
  return out;
}

}  // namespace pelmora::shell
