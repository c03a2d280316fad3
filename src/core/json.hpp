#pragma once

#include <nlohmann/json.hpp>

namespace pelmora {

// Records keep their declared member order, so the launcher's JSON keeps
// insertion order. Objects whose members must be sorted are built sorted.
using Json = nlohmann::ordered_json;

}  // namespace pelmora
