#pragma once

#include <string>
#include <string_view>

namespace pelmora::account {

// A value of a callback's request target: the query is the text between
// the first "?" and the next; its first piece that begins with "<name>="
// gives the value up to its next "=", form-decoded. Empty when there is
// none.
std::string oauth_query_value(std::string_view target, std::string_view name);

// Whether `state` can stand for one login attempt: 22 to 128 characters of
// the URL-safe set (A-Z a-z 0-9 - . _ ~), so at least 128 bits when random.
bool is_oauth_state(std::string_view state);

// Whether a callback's state is the attempt's, compared in a time that does
// not depend on where they differ.
bool same_oauth_state(std::string_view received, std::string_view expected);

}  // namespace pelmora::account
