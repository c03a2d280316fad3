// The settings that the shell gives the web processes of its pages.
#include <gtest/gtest.h>

#include "shell/page_engine.hpp"

namespace pelmora::shell {
namespace {

// Each threshold is the one asked for: the engine refuses a conservative
// threshold that is not below the strict one already set, and keeps its own.
TEST(PageEngine, WebProcessesGiveMemoryBackAtTheThresholdsAskedFor) {
  WebKitMemoryPressureSettings* pressure = page_memory_pressure_settings();
  EXPECT_EQ(webkit_memory_pressure_settings_get_memory_limit(pressure), 100u);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_conservative_threshold(pressure), 0.7);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_strict_threshold(pressure), 0.8);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_poll_interval(pressure), 2);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_kill_threshold(pressure), 0);
  webkit_memory_pressure_settings_free(pressure);
}

}  // namespace
}  // namespace pelmora::shell
