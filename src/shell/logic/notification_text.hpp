#pragma once

#include <string>
#include <string_view>

namespace pelmora::shell {

// A notification body as the desktop's notification service shows it: a
// service that reads the body as markup ("body-markup") gets `<`, `>` and
// `&` escaped, so that a tunnel's output or a link's address stays text and
// never becomes a link or a picture; another gets the body as it is.
std::string notification_body(std::string_view body, bool service_reads_markup);

}  // namespace pelmora::shell
