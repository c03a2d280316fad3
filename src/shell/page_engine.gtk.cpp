#include "shell/page_engine.hpp"

#include <cstdlib>

namespace pelmora::shell {

// The engine collects garbage by generations: often the young objects
// alone, the whole heap only when the old generation has grown a good deal
// against its limit, and that limit grows with every young collection. A
// log that a flooding tunnel client fills keeps each line for a second or
// so: long enough to become old, so every line dies old, and with lines
// still coming the whole-heap collection never came (the web process grew
// by some 30 MB a second at 20,000 lines a second and kept it). Our page's
// live heap is a few tens of MB, so collecting it whole each time costs
// little and keeps the process at its size.
//
// The engine also keeps recently compiled scripts by their text, so that
// the same text runs again without compiling. Every call that the shell
// makes into the page is a new text (a batch of events, an answer), and in
// a flood each batch is a few hundred kB: the cache held tens of MB of texts
// that never came again (the web process grew by some 60 MB more during a
// 20,000 lines a second flood, and kept it after). The page itself loads
// its scripts once.
//
// A value that the user set stays.
void prepare_page_engine() {
  ::setenv("JSC_useGenerationalGC", "0", 0);
  ::setenv("JSC_useCodeCache", "0", 0);
}

// A web process keeps what its heaps grew to: after a flood of tunnel
// output its script heap, the code compiled for it and the allocators'
// free pages stayed some 30 MB above what the page holds at rest, with no
// allocation left to start a collection. The engine's memory pressure
// handler looks at the process's own memory (its private anonymous pages)
// every few seconds: past the strict threshold it collects garbage, drops
// compiled code and gives free pages back to the system, past the
// conservative one it drops caches. Our page holds some 50-60 MB of its own
// at rest and 75-95 MB while a flood goes on, so the thresholds sit between
// the two: a page at rest is never disturbed, and a flood's leftovers are
// given back within a poll or two of its end. (The handler's default limit
// is the machine's memory, a GB or more, which our page never reaches.)
constexpr guint kPageMemoryLimitMb = 100;
constexpr double kConservativeThreshold = 0.7;
constexpr double kStrictThreshold = 0.8;
constexpr double kPollSeconds = 2;

WebKitMemoryPressureSettings* page_memory_pressure_settings() {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kPageMemoryLimitMb);
  // The strict threshold first: a conservative one that is not below the
  // strict one in place is refused, and the default strict one is 0.5.
  webkit_memory_pressure_settings_set_strict_threshold(pressure, kStrictThreshold);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, kConservativeThreshold);
  webkit_memory_pressure_settings_set_poll_interval(pressure, kPollSeconds);
  return pressure;
}

WebKitWebContext* new_page_context(WebKitWebsiteDataManager* manager) {
  WebKitMemoryPressureSettings* pressure = page_memory_pressure_settings();
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  return context;
}

}  // namespace pelmora::shell
