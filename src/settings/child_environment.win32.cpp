#include "settings/child_environment.hpp"

namespace pelmora::settings {

// Windows takes one variable of up to 32,767 characters and sets no limit
// of its own on the whole block; the bound is the one a Linux client has
// by default (2 MiB less room for the arguments), so that settings made
// on one system start clients on the other as well.
ChildEnvironmentLimit child_environment_limit() { return {2 * 1024 * 1024 - 64 * 1024, 32767}; }

}  // namespace pelmora::settings
