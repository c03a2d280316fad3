/*
 * Checks that content_security_policy joins directives into one policy string, in their given
 * order, and puts the given script hashes where the placeholder token stands.
 */
#include "shell/logic/content_policy.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelmora::shell {
namespace {

TEST(ContentPolicy, DirectivesInOrderWithTheScriptHashesInPlace) {
  const std::string_view self[] = {"'self'"};
  const std::string_view scripts[] = {"'self'", "$INLINE_SCRIPT_HASHES", "'wasm-unsafe-eval'"};
  const manifest::CspDirective directives[] = {{"default-src", self}, {"script-src", scripts}, {"object-src", {}}};
  const std::string_view two[] = {"'sha256-a'", "'sha256-b'"};
  // The placeholder expands in place to each hash in turn, separated by spaces, so the sources
  // around it keep their order. A directive with no sources prints its name alone.
  EXPECT_EQ(content_security_policy(directives, two),
            "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b' 'wasm-unsafe-eval'; object-src");
  EXPECT_EQ(content_security_policy(directives, {}), "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; object-src");
  // No directives give an empty policy, whatever hashes are passed.
  EXPECT_EQ(content_security_policy({}, two), "");
}

TEST(ContentPolicy, TheManifestsPolicyLetsNoOtherScriptIn) {
  const std::string_view hash[] = {"'sha256-x'"};
  const std::string policy = content_security_policy(manifest::content_security_policy(), hash);
  const auto start = policy.find("script-src ");
  ASSERT_NE(start, std::string::npos) << policy;
  // Cuts from "script-src " up to the next ';'. If script-src were the last directive, find would
  // return npos and substr would take the rest.
  const std::string scripts = policy.substr(start, policy.find(';', start) - start);
  EXPECT_EQ(scripts, "script-src 'self' 'sha256-x'");
  EXPECT_EQ(policy.find("$INLINE_SCRIPT_HASHES"), std::string::npos) << policy;
}

}  // namespace
}  // namespace pelmora::shell
