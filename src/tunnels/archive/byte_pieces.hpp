#pragma once

#include <functional>
#include <string_view>

#include "core/result.hpp"

namespace pelmora::tunnels {

// Archive data moves in pieces of bounded size, never whole, so that memory
// stays the same whatever an archive holds.
// Gives the next piece of input; an empty piece means the input has ended.
using PieceSource = std::function<Result<std::string_view>()>;
// Takes the next piece of output.
using PieceSink = std::function<Status(std::string_view piece)>;

}  // namespace pelmora::tunnels
