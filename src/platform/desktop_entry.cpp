/*
 * Builds and reads desktop-entry text. exec_value turns an argument vector into an Exec value in
 * three layers: quoting of each argument, doubling of %, then string escapes over the whole line.
 * group_value scans the text line by line for a key inside the [Desktop Entry] group.
 */
#include "platform/desktop_entry.hpp"

namespace pelmora::platform::desktop_entry {
namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string quoted_argument(const std::string& argument) {
  // An empty argument is always quoted so that it stays a word of its own; a plain word such as
  // --hidden is left as it is.
  if (!argument.empty() && argument.find_first_of(kReserved) == std::string::npos) return argument;
  std::string out = "\"";
  for (char c : argument) {
    // Inside double quotes only these four characters take a backslash: say "hi" becomes "say
    // \"hi\"".
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// The general string escapes, applied to the whole value.
std::string escaped_string(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string exec_value(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& argument : argv) {
    if (!line.empty()) line += ' ';
    for (char c : quoted_argument(argument)) {
      line += c;
      // Doubling happens after quoting, so a literal %f reaches the program instead of being read
      // as a field code: 50% becomes 50%%.
      if (c == '%') line += '%';
    }
  }
  // The string escapes run last over the whole line, so the backslashes added by quoting are
  // escaped again: \" becomes \\".
  return escaped_string(line);
}

std::string group_value(std::string_view text, std::string_view key) {
  bool in_group = false;
  std::string value;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any other group header ends the region searched; the same key in later groups is ignored.
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != key) continue;
    // There is no break, so a later line with the same key overrides an earlier one and the last
    // occurrence wins.
    value = std::string(trimmed(line.substr(equals + 1)));
  }
  return value;
}

}  // namespace pelmora::platform::desktop_entry
