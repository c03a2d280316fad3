#pragma once

#include <cstdint>
#include <string>

namespace pelmora::test_host {

// The script that the host puts in front of the page's own code: it
// implements the page's native interface over HTTP, with `token` in every
// request and the events arriving as a server-sent event stream. Its
// requests name window main and `document`, the number of the document
// that the page is in that window.
std::string page_script(const std::string& token, std::uint64_t document);

}  // namespace pelmora::test_host
