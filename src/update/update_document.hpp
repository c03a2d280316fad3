#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"

namespace pelmora::update {

// One platform's package in the update document.
struct PlatformPackage {
  std::string url;
  // Base64 of the package's .minisig file.
  std::string signature;
  // The most bytes the package may have (`size`, optional).
  std::optional<std::uint64_t> size;
};

// What the update address answers:
//   {"version": "1.0.0", "notes": "...", "pub_date": "2026-12-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "...", "size": 12345678}}}
// `notes`, `pub_date` and `size` may be absent; a package larger than `size`
// bytes is refused while it downloads. The platform keys are those of
// `get_system_info` ("linux-x86_64", "windows-x86_64"). On Linux the package
// is the new launcher executable itself. To publish one, sign it with the
// release key and put the signature file in Base64 into the document:
//   minisign -S -s release.key -m pelmora_dkz -t "pelmora_dkz 1.0.0"
//   base64 -w0 pelmora_dkz.minisig
struct UpdateDocument {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::map<std::string, PlatformPackage> platforms;
};

Result<UpdateDocument> parse_update_document(const Json& document);

}  // namespace pelmora::update
