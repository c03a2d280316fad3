#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

// The process environment is shared by every thread of the launcher. It is
// read and changed only through these functions, which hold one lock, and each
// child process gets an environment block built from a snapshot.
namespace pelmora::environment {

using Variables = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string> get(std::string_view name);

// Refuses a name that the environment cannot hold (empty, "=" or NUL in it)
// and a value with a NUL character.
Status set(std::string_view name, std::string_view value);

void unset(std::string_view name);

// A flag is on only when its variable holds exactly "true".
bool flag_on(std::string_view name);

// Every variable of the process, in the environment's own order.
Variables snapshot();

// "NAME=value" entries for a child process.
std::vector<std::string> to_block(const Variables& variables);

// Sets or replaces `name` in a snapshot (for a child's environment only).
void assign(Variables& variables, std::string_view name, std::string_view value);

}  // namespace pelmora::environment
