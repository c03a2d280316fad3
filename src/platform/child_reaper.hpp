#pragma once

#include <sys/types.h>

namespace pelmora::platform {

// Collects the child `pid` on a detached thread once it ends, for children
// that no one waits for: without it the process stays a zombie until the
// launcher ends. POSIX only.
void reap_when_it_ends(pid_t pid);

}  // namespace pelmora::platform
