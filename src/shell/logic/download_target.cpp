/*
 * Turns a page's suggested download name into one plain file name and claims a fresh file for it
 * in a folder. safe_download_name strips folders, control characters, leading dots and spaces, and
 * trailing spaces, then cuts the name on a character boundary. claim_download_path tries the plain
 * name, then numbered variants, until it creates a new file.
 */
#include "shell/logic/download_target.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "platform/output_file.hpp"

namespace pelmora::shell {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxNameBytes = 200;
// After the plain name, numbers 1 to 10000 are tried before giving up.
constexpr int kMaxNumbered = 10000;

// Cuts UTF-8 text to at most `limit` bytes without splitting a character.
std::string cut_utf8(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  // Both slash kinds count as separators, so "a\b/c.txt" gives "c.txt".
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : utf8::lossy(suggested)) {
    // Dropping works byte by byte after the lossy UTF-8 repair. Bytes of multi-byte characters are
    // all 0x80 or above, so they pass untouched.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
    name += c;
  }
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(0, 1);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // A name made only of dots, spaces or control characters becomes "download".
  if (name.empty()) return "download";
  return cut_utf8(std::move(name), kMaxNameBytes);
}

Result<fs::path> claim_download_path(const fs::path& dir, std::string_view name) {
  const fs::path plain{std::string(name)};
  const std::string stem = plain.stem().string(), ext = plain.extension().string();
  for (int n = 0; n <= kMaxNumbered; ++n) {
    // For "a.tar.gz" the stem is "a.tar" and the extension ".gz", so n=2 gives "a.tar (2).gz".
    fs::path candidate = n == 0 ? dir / plain : dir / fmt::format("{} ({}){}", stem, n, ext);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as taken.
    if (fs::exists(fs::symlink_status(candidate, ec))) continue;
    auto created = platform::OutputFile::create_new(candidate, 0644);
    if (created) {
      if (auto closed = created->close(); !closed)
        return fail(fmt::format("cannot create {}: {}", candidate.string(), closed.error()));
      return candidate;
    }
    // Taken since the look (another download, say): the next number.
    if (fs::exists(fs::symlink_status(candidate, ec))) continue;
    // Any other creation failure ends the search with that error.
    return fail(fmt::format("cannot create {}: {}", candidate.string(), created.error()));
  }
  return fail(fmt::format("no free file name for {} in {}", std::string(name), dir.string()));
}

}  // namespace pelmora::shell
