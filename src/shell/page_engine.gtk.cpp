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

}  // namespace pelmora::shell
