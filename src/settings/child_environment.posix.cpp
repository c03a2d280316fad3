#include <unistd.h>

#include "settings/child_environment.hpp"

namespace pelmora::settings {
namespace {

// Room kept for the program's path and its arguments, which count against
// the same limit.
constexpr std::size_t kArgumentRoom = 64 * 1024;
// The kernel's limit for one string of a new program (MAX_ARG_STRLEN on
// Linux, 32 pages).
constexpr std::size_t kEntryBytes = 32 * 4096;
// What POSIX promises at least, and what Linux takes at most however large
// the stack limit that ARG_MAX follows (three quarters of 8 MiB).
constexpr long kLeastArgMax = 4096;
constexpr long kMostArgMax = 6 * 1024 * 1024;

}  // namespace

ChildEnvironmentLimit child_environment_limit() {
  long arg_max = ::sysconf(_SC_ARG_MAX);
  if (arg_max < kLeastArgMax) arg_max = kLeastArgMax;
  if (arg_max > kMostArgMax) arg_max = kMostArgMax;
  const auto total = static_cast<std::size_t>(arg_max);
  return {total > 2 * kArgumentRoom ? total - kArgumentRoom : total / 2, kEntryBytes};
}

}  // namespace pelmora::settings
