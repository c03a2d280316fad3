#pragma once

#include <map>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"

namespace pelmora::update {

// One platform's package in the update document.
struct PlatformPackage {
  std::string url;
  // Base64 of the package's .minisig file.
  std::string signature;
};

// What the update address answers:
//   {"version": "1.0.0", "notes": "...", "pub_date": "2026-12-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// `notes` and `pub_date` may be absent.
struct UpdateDocument {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::map<std::string, PlatformPackage> platforms;
};

Result<UpdateDocument> parse_update_document(const Json& document);

}  // namespace pelmora::update
