#pragma once

#include <cstddef>

#include "core/environment.hpp"
#include "core/result.hpp"

namespace pelmora::settings {

// How much environment a new program (a tunnel client) can be handed here.
struct ChildEnvironmentLimit {
  std::size_t total_bytes;  // every entry together (see environment_bytes)
  std::size_t entry_bytes;  // one "NAME=value"
};
ChildEnvironmentLimit child_environment_limit();

// What `variables` take in a new program's environment: each "NAME=value"
// with its terminating NUL and the pointer to it.
std::size_t environment_bytes(const environment::Variables& variables);

// Whether `variables` can be handed to a client; the error names the cause.
Status check_child_environment(const environment::Variables& variables);

}  // namespace pelmora::settings
