/*
 * Reads values from a callback's query string and checks OAuth state values. is_oauth_state vets a
 * state before a server starts, and same_oauth_state compares a returned state with it.
 */
#include "account/oauth_query.hpp"

#include <algorithm>

#include "core/form_encoding.hpp"

namespace pelmora::account {

// Example: for target "/cb?a=1&code=x%2By=z?tail" and name "code", the query is
// "a=1&code=x%2By=z", the second piece matches, and "x%2By" is decoded.
std::string oauth_query_value(std::string_view target, std::string_view name) {
  auto question = target.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view query = target.substr(question + 1);
  query = query.substr(0, query.find('?'));
  while (true) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    if (piece.size() > name.size() && piece.substr(0, name.size()) == name && piece[name.size()] == '=') {
      std::string_view value = piece.substr(name.size() + 1);
      return form_url_decode(value.substr(0, value.find('=')));
    }
    if (amp == std::string_view::npos) return {};
    query.remove_prefix(amp + 1);
  }
}

bool is_oauth_state(std::string_view state) {
  auto url_safe = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
  };
  return state.size() >= 22 && state.size() <= 128 && std::all_of(state.begin(), state.end(), url_safe);
}

bool same_oauth_state(std::string_view received, std::string_view expected) {
  // An empty expected state never matches, so an empty received state cannot pass.
  if (expected.empty() || received.size() != expected.size()) return false;
  unsigned char difference = 0;
  // Differences are OR-ed over every byte with no early exit, so the time depends only on the
  // length.
  for (std::size_t i = 0; i < expected.size(); ++i) difference |= static_cast<unsigned char>(received[i] ^ expected[i]);
  return difference == 0;
}

}  // namespace pelmora::account
