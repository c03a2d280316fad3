/*
 * Builds a Content-Security-Policy text from the manifest's directives, expanding one placeholder
 * source into the given script hashes.
 */
#include "shell/logic/content_policy.hpp"

namespace pelmora::shell {

std::string content_security_policy(std::span<const manifest::CspDirective> directives,
                                    std::span<const std::string_view> script_hashes) {
  std::string policy;
  for (const auto& directive : directives) {
    if (!policy.empty()) policy += "; ";
    policy += directive.name;
    for (auto source : directive.sources) {
      if (source == "$INLINE_SCRIPT_HASHES") {
        // With no hashes the placeholder vanishes: "script-src 'self' $INLINE_SCRIPT_HASHES"
        // becomes "script-src 'self'".
        for (auto hash : script_hashes) policy += " " + std::string(hash);
      } else {
        policy += " " + std::string(source);
      }
    }
  }
  return policy;
}

}  // namespace pelmora::shell
