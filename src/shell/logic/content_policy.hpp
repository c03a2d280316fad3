#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/logic/manifest.hpp"

namespace pelmora::shell {

// The Content-Security-Policy header of the embedded pages: the directives
// in order, "; " between them, each source after its name; the source
// "$INLINE_SCRIPT_HASHES" stands for the hashes of the entry page's inline
// scripts.
std::string content_security_policy(std::span<const manifest::CspDirective> directives,
                                    std::span<const std::string_view> script_hashes);

}  // namespace pelmora::shell
