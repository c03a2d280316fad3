#pragma once

namespace pelmora::shell {

// Settings of the web processes' script engine, given through the
// environment that they inherit: call while no other thread runs, before
// the first web view exists.
void prepare_page_engine();

}  // namespace pelmora::shell
