/*
 * Tabulates is_older_version(current, other), which is true when other is the newer version.
 */
#include <gtest/gtest.h>

#include "update/version.hpp"

namespace pelmora {
namespace {

TEST(IsOlderVersion, Table) {
  struct Case {
    const char* current;
    const char* other;
    bool older;
  };
  // The cases expect a part that does not read as a 32-bit number to count as 0 and a leading plus
  // to be accepted. When the shared parts are equal, the version with more parts is newer.
  const Case cases[] = {
      {"0.9.1", "0.9.10", true},
      {"0.9.1", "0.9.1", false},
      {"0.9", "0.9.0", true},
      {"0.9.1", "0.9.1.0", true},
      {"0.9.1", "1.0.0-beta", true},
      {"0.9.1", "v0.9.1", false},
      {"0.9.1", "0.+10.0", true},
      {"0.9.1", "0.9.+1", false},
      {"0.9.1", "0.9.0", false},
      {"1.0.0", "0.99.99", false},
      {"0.9.1", "0.9.4294967296", false},  // too big for 32 bits: 0
      {"0.9.1", "0.9.4294967295", true},
      {"0.9.1", "0..9", false},
      {"", "0", false},
      {"", "0.0", true},
      {"0.9.1", "0.9. 2", false},
      {"0.9.1", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(update::is_older_version(c.current, c.other), c.older) << c.current << " vs " << c.other;
}

}  // namespace
}  // namespace pelmora
