#include "update/update_document.hpp"

#include <fmt/format.h>

namespace pelmora::update {
namespace {

std::string text_member(const Json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

Result<UpdateDocument> parse_update_document(const Json& document) {
  if (!document.is_object()) return fail("the update document is not a JSON object");
  UpdateDocument update;
  update.version = text_member(document, "version");
  if (update.version.empty()) return fail("the update document has no `version` text");
  update.notes = text_member(document, "notes");
  update.pub_date = text_member(document, "pub_date");
  auto platforms = document.find("platforms");
  if (platforms == document.end() || !platforms->is_object())
    return fail("the update document has no `platforms` object");
  for (const auto& [name, entry] : platforms->items()) {
    if (!entry.is_object()) return fail(fmt::format("the update document's platform `{}` is not an object", name));
    PlatformPackage package{text_member(entry, "url"), text_member(entry, "signature")};
    if (package.url.empty() || package.signature.empty())
      return fail(fmt::format("the update document's platform `{}` lacks `url` or `signature`", name));
    update.platforms.emplace(name, std::move(package));
  }
  return update;
}

}  // namespace pelmora::update
