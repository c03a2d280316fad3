/*
 * Turns the update JSON into an UpdateDocument. It requires a non-empty version and, for every
 * platform entry, an object with a non-empty url and signature. notes, pub_date and size may be
 * absent, and the first bad entry fails the whole parse.
 */
#include "update/update_document.hpp"

#include <fmt/format.h>

namespace pelmora::update {
namespace {

// Absent keys and non-string values both read as an empty string, so callers test for emptiness to
// detect a missing value.
std::string text_member(const Json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

Result<UpdateDocument> parse_update_document(const Json& document) {
  if (!document.is_object()) return fail("更新信息无效: 不是 JSON 对象");
  UpdateDocument update;
  update.version = text_member(document, "version");
  if (update.version.empty()) return fail("更新信息无效: 缺少文本 `version`");
  update.notes = text_member(document, "notes");
  update.pub_date = text_member(document, "pub_date");
  auto platforms = document.find("platforms");
  if (platforms == document.end() || !platforms->is_object()) return fail("更新信息无效: 缺少对象 `platforms`");
  for (const auto& [name, entry] : platforms->items()) {
    if (!entry.is_object()) return fail(fmt::format("更新信息无效: 平台 `{}` 不是对象", name));
    // size starts empty and is set only when the entry has a "size" key.
    PlatformPackage package{text_member(entry, "url"), text_member(entry, "signature"), std::nullopt};
    if (package.url.empty() || package.signature.empty())
      return fail(fmt::format("更新信息无效: 平台 `{}` 缺少 `url` 或 `signature`", name));
    if (auto size = entry.find("size"); size != entry.end()) {
      // Only an unsigned integer passes, so -1 or 12.5 is refused rather than converted.
      if (!size->is_number_unsigned()) return fail(fmt::format("更新信息无效: 平台 `{}` 的 `size` 不是字节数", name));
      package.size = size->get<std::uint64_t>();
    }
    update.platforms.emplace(name, std::move(package));
  }
  return update;
}

}  // namespace pelmora::update
