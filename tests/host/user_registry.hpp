#pragma once

#include <string>

namespace pelmora::test_host {

// On Windows, this process's HKEY_CURRENT_USER becomes a key of its own,
// HKCU\Software\PelmoraTests\<name>, so that a test's Run entry, URL
// protocol and other user keys stay apart from every other test's and from
// the prefix's own; the key goes with `remove_own_user_key`. Answers the
// key's full name ("" where there is no registry).
std::string use_own_user_key(const std::string& name);
void remove_own_user_key();

}  // namespace pelmora::test_host
