#pragma once

#include <string>

namespace pelmora::test_host {

// The script that the host puts in front of the page's own code: it
// implements the page's native interface over HTTP, with `token` in every
// request and the events arriving as a server-sent event stream.
std::string page_script(const std::string& token);

}  // namespace pelmora::test_host
