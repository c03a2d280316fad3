#pragma once

#include <webkit2/webkit2.h>

namespace pelmora::shell {

// Settings of the web processes' script engine, given through the
// environment that they inherit: call while no other thread runs, before
// the first web view exists.
void prepare_page_engine();

// The web context of the launcher's pages, its web processes told to give
// memory back once they hold more than a page of ours needs.
WebKitWebContext* new_page_context(WebKitWebsiteDataManager* manager);
// The memory pressure settings of its web processes; the caller frees them.
WebKitMemoryPressureSettings* page_memory_pressure_settings();

}  // namespace pelmora::shell
