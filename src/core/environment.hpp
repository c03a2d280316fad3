#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

// The launcher's environment: a guarded copy of the process environment,
// taken at the first use (in `main`, before other threads start). Our code
// reads and changes only the copy, through these functions, which hold one
// lock; each child process gets an environment block built from a snapshot
// of it. The real process environment is never changed, so code outside ours
// that reads it on its own threads (the HTTP library, GLib, WebKit) never
// races a change.
namespace pelmora::environment {

using Variables = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string> get(std::string_view name);

// Refuses a name that the environment cannot hold (empty, "=" or NUL in it)
// and a value with a NUL character. A change costs the same however many
// variables the environment holds.
Status set(std::string_view name, std::string_view value);

void unset(std::string_view name);

// A flag is on only when its variable holds exactly "true".
bool flag_on(std::string_view name);

// The executable `name` in the folders of the copy's PATH, as a shell would
// find it; nothing when no folder holds one.
std::optional<std::filesystem::path> find_program(std::string_view name);

// Every variable of the process, in the environment's own order.
Variables snapshot();

// A count that grows with every change of the copy: a snapshot taken after
// reading it is still current while it answers the same.
std::uint64_t generation();

// "NAME=value" entries for a child process.
std::vector<std::string> to_block(const Variables& variables);

// Sets or replaces `name` in a snapshot (for a child's environment only).
void assign(Variables& variables, std::string_view name, std::string_view value);

}  // namespace pelmora::environment
