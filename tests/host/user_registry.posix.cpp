/*
 * Gives a test no registry key of its own and removes none.
 */
#include "user_registry.hpp"

namespace pelmora::test_host {

std::string use_own_user_key(const std::string&) { return {}; }
void remove_own_user_key() {}

}  // namespace pelmora::test_host
