// The masking of printed arguments on any text: for a link, no parameter of
// its query or fragment that the page would read under a secret name keeps
// its value; masking twice changes nothing; the debug list never carries a
// raw control character.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/masked_arguments.hpp"
#include "core/ascii.hpp"
#include "core/form_encoding.hpp"
#include "core/url_input.hpp"
#include "fuzz_support.hpp"

using namespace pelmora;

namespace {

// Some of the names the launcher's links carry secrets under.
bool is_known_secret(std::string_view raw_name) {
  const std::string name = ascii::lower(form_url_decode(raw_name));
  for (std::string_view secret : {"code", "token", "access_token", "user", "password", "auth", "authorization"})
    if (name == secret) return true;
  return false;
}

// The "name=value" pairs of `text` as the page reads a query: split at "&".
void check_pairs(std::string_view text) {
  while (true) {
    auto end = text.find('&');
    std::string_view pair = text.substr(0, end);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && is_known_secret(pair.substr(0, eq)))
      fuzz::check(pair.substr(eq + 1) == "***", "a secret parameter keeps its value");
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view argument = fuzz::text_of(data, size);
  const std::string masked = app::mask_link_secrets(argument);
  fuzz::check(app::mask_link_secrets(masked) == masked, "masking twice changes the text");

  const std::string link = url_input::cleaned(argument);
  if (link.size() >= 8 && ascii::iequals(std::string_view(link).substr(0, 8), "pelmora:")) {
    // The query runs from the first "?" to the first "#", the fragment
    // from there on; the page reads parameters in both.
    std::string_view rest = masked;
    auto hash = rest.find('#');
    auto question = rest.find('?');
    if (question != std::string_view::npos && question < hash)
      check_pairs(rest.substr(question + 1, hash == std::string_view::npos ? std::string_view::npos : hash - question - 1));
    if (hash != std::string_view::npos) {
      std::string_view fragment = rest.substr(hash + 1);
      // "#/route?a=1&b=2": the route's own query.
      auto inner = fragment.find('?');
      check_pairs(inner == std::string_view::npos ? fragment : fragment.substr(inner + 1));
    }
  }

  const std::string listed = app::masked_debug_list({std::string(argument)});
  for (char ch : listed) {
    auto c = static_cast<unsigned char>(ch);
    fuzz::check(c >= 0x20 && c != 0x7F, "a control character in the printed list");
  }
  return 0;
}
