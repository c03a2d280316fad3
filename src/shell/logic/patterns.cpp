/*
 * Matches text, paths and URLs against patterns with "*" wildcards by recursive backtracking. glob
 * compares character by character and tries every length for a star. Path patterns split both
 * sides into segments and let "**" take any number of whole segments, matching every other segment
 * with glob. URL patterns are cut into scheme, host, port and path, and each part is compared with
 * the parsed address.
 */
#include "shell/logic/patterns.hpp"

#include <vector>

namespace pelmora::shell {
namespace {

// `star_min` is the least number of characters one "*" must take.
bool glob(std::string_view p, std::string_view t, std::size_t star_min) {
  if (p.empty()) return t.empty();
  if (p.front() == '*') {
    // Tries each length for the star from star_min upward, shortest first. With star_min 1,
    // "*.x.com" matches "a.x.com" but not ".x.com".
    for (std::size_t take = star_min; take <= t.size(); ++take)
      if (glob(p.substr(1), t.substr(take), star_min)) return true;
    return false;
  }
  return !t.empty() && p.front() == t.front() && glob(p.substr(1), t.substr(1), star_min);
}

// Empty segments are dropped, so "/a//b/" and "a/b" both give ["a", "b"]. Whether a path is
// absolute is therefore checked separately, with is_absolute.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    auto slash = path.find('/');
    auto segment = path.substr(0, slash);
    if (!segment.empty()) out.push_back(segment);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

bool segments_match(const std::vector<std::string_view>& p, std::size_t pi, const std::vector<std::string_view>& t,
                    std::size_t ti) {
  if (pi == p.size()) return ti == t.size();
  if (p[pi] == "**") {
    for (std::size_t skip = ti; skip <= t.size(); ++skip)
      if (segments_match(p, pi + 1, t, skip)) return true;
    return false;
  }
  // Other segments go to glob with star_min 0, so "*" matches within one segment and can never
  // cross a "/".
  return ti < t.size() && glob(p[pi], t[ti], 0) && segments_match(p, pi + 1, t, ti + 1);
}

// "/x", or "C:/x" on Windows.
bool is_absolute(std::string_view path) {
  if (path.starts_with('/')) return true;
#ifdef _WIN32
  return path.size() >= 3 && path[1] == ':' && path[2] == '/';
#else
  return false;
#endif
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view text) { return glob(pattern, text, 0); }

bool path_glob_matches(std::string_view pattern, std::string_view path) {
  // Both must be absolute, or both relative.
  if (pattern.empty() || path.empty() || is_absolute(pattern) != is_absolute(path)) return false;
  return segments_match(segments(pattern), 0, segments(path), 0);
}

bool url_pattern_matches(std::string_view pattern, const ParsedUrl& url) {
  auto sep = pattern.find("://");
  if (sep == std::string_view::npos) return false;
  if (pattern.substr(0, sep) != url.scheme || !url.has_authority) return false;
  std::string_view rest = pattern.substr(sep + 3);
  auto path_start = rest.find('/');
  std::string_view authority = rest.substr(0, path_start);
  std::string_view path = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);

  std::string_view host = authority;
  std::optional<int> port;
  if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    // The pattern's ":port" is read by parse_url under the URL's own scheme, so it is read the
    // same way as the URL's port. A port text that parse_url rejects fails the match.
    auto parsed = parse_url(std::string(url.scheme) + "://h" + std::string(authority.substr(colon)));
    if (!parsed) return false;
    port = parsed->port;
  }
  if (!glob(host, url.host, 1)) return false;
  // Without a port in the pattern, port stays empty and matches only a URL whose parsed port is
  // empty too.
  if (port != url.port) return false;
  // A pattern without a path accepts any path. A path in the pattern is matched by glob against
  // the whole path, where "*" may cross "/".
  if (!path.empty() && !glob(path, url.path, 0)) return false;
  return true;
}

bool url_pattern_matches(std::string_view pattern, std::string_view url) {
  auto parsed = parse_url(url);
  return parsed && url_pattern_matches(pattern, *parsed);
}

}  // namespace pelmora::shell
