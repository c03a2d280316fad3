#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pelmora::tunnels {

// The service's answer to the client release query.
struct ReleaseSource {
  std::string label;
  std::string value;  // a download base: the archive URLs start with it
};

struct ReleaseInfo {
  std::string latest;  // as it stands in the download path
  std::vector<ReleaseSource> source;
};

// Decodes {"data": {"latest": text, "source": [{"label", "value"}]}} strictly:
// every named member must be there with its type; others are ignored;
// nothing but white space may follow the document.
Result<ReleaseInfo> parse_release_info(std::string_view body);

// `latest` without the "/" characters at its start and its end.
std::string release_version(std::string_view latest);

}  // namespace pelmora::tunnels
