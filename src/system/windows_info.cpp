/*
 * Builds a one-line Windows description and a TCP/UDP port list by running wmic, reg, netstat and
 * tasklist through the given ProgramRunner and parsing their text output. describe tries the full
 * wmic query first, then registry values plus a second wmic query for the locale, then a fixed
 * text. local_ports joins netstat's port lines with tasklist's pid-to-name map. The parsers take
 * lines, so they also work on captured output.
 */
#include "system/windows_info.hpp"

#include <optional>

#include <fmt/format.h>

#include "core/ascii.hpp"

namespace pelmora::system::windows {
using text::output_lines;
using text::parse_decimal;
using text::split_whitespace;
using text::trimmed;
namespace {

constexpr std::string_view kCurrentVersionKey = R"(HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion)";

// substr clamps at the text's end, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The text between the first "=" and the next one (or the end).
std::string value_after_equals(std::string_view line) {
  const auto first = line.find('=');
  if (first == std::string_view::npos) return {};
  const auto rest = line.substr(first + 1);
  // "Version=10.0.19045" gives "10.0.19045"; a line without "=" gives an empty string.
  return std::string(rest.substr(0, rest.find('=')));
}

// The output of a program that started and ended with exit code 0.
std::optional<std::vector<std::string>> successful_lines(const ProgramRunner& run, std::string_view program,
                                                         const std::vector<std::string>& arguments) {
  auto output = run(program, arguments);
  // A runner failure and a nonzero exit code both give nullopt, so callers treat either as no
  // data.
  if (!output || output->exit_code != 0) return std::nullopt;
  return output_lines(output->standard_output);
}

std::string read_registry_value(const ProgramRunner& run, std::string_view name) {
  auto lines = successful_lines(run, "reg", {"query", std::string(kCurrentVersionKey), "/v", std::string(name)});
  if (!lines) return {};
  return registry_value_from(*lines, name);
}

std::vector<std::string> split_at(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  while (true) {
    const auto at = text.find(separator);
    pieces.emplace_back(text.substr(0, at));
    // The last piece is whatever follows the final separator, so "aXbXc" split at "X" gives a, b,
    // c, and a text without the separator gives one piece.
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + separator.size());
  }
}

}  // namespace

WmicOs parse_wmic_os(const std::vector<std::string>& lines) {
  WmicOs os;
  for (const auto& raw : lines) {
    // Surrounding whitespace is stripped before the prefix tests; a later line with the same key
    // overwrites an earlier one.
    const std::string line = trimmed(raw);
    if (starts_with(line, "Version=")) os.version = value_after_equals(line);
    else if (starts_with(line, "BuildNumber=")) os.build_number = value_after_equals(line);
    else if (starts_with(line, "OSArchitecture=")) os.os_architecture = value_after_equals(line);
    else if (starts_with(line, "Locale=")) os.locale = value_after_equals(line);
  }
  return os;
}

std::string architecture_word(std::string_view os_architecture) {
  const std::string lower = ascii::lower(os_architecture);
  std::string out;
  for (std::size_t i = 0; i < lower.size();) {
    if (lower.compare(i, 3, "bit") == 0) {
      i += 3;
    } else {
      out += lower[i++];
    }
  }
  return out;
}

namespace {
std::optional<std::string> known_locale(std::string_view code) {
  if (code == "0409") return "en-US";
  if (code == "0804") return "zh-CN";
  if (code == "0404") return "zh-TW";
  return std::nullopt;
}
}  // namespace

// An unknown code such as "0407" stays "0407" here but becomes "locale-0407" in
// registry_locale_tag.
std::string management_locale_tag(std::string_view code) { return known_locale(code).value_or(std::string(code)); }

std::string registry_locale_tag(std::string_view code) {
  return known_locale(code).value_or(fmt::format("locale-{}", code));
}

std::string registry_value_from(const std::vector<std::string>& lines, std::string_view name) {
  for (const auto& line : lines) {
    // The name may appear anywhere in the line, and the data is the trimmed text after the type
    // word, with REG_SZ preferred; "    CurrentBuild    REG_SZ    19045" gives "19045".
    if (line.find(name) == std::string::npos) continue;
    const bool sz = line.find("REG_SZ") != std::string::npos;
    if (!sz && line.find("REG_DWORD") == std::string::npos) continue;
    const auto pieces = split_at(line, sz ? "REG_SZ" : "REG_DWORD");
    if (pieces.size() >= 2) return trimmed(pieces[1]);
  }
  return {};
}

std::string describe(const ProgramRunner& run) {
  if (auto lines = successful_lines(run, "wmic", {"os", "get", "BuildNumber,Version,OSArchitecture,Locale,CurrentBuild",
                                                   "/value"})) {
    const WmicOs os = parse_wmic_os(*lines);
    // Locale may be empty and then gives an empty tag. Version 10.0.19045, BuildNumber 19045,
    // OSArchitecture 64-bit and Locale 0409 give "Microsoft Windows [Version
    // 10.0.19045.19045]_64-fre_en-US".
    if (!os.version.empty() && !os.build_number.empty() && !os.os_architecture.empty())
      return fmt::format("Microsoft Windows [Version {}.{}]_{}fre_{}", os.version, os.build_number,
                         architecture_word(os.os_architecture), management_locale_tag(os.locale));
  }

  const std::string product = read_registry_value(run, "ProductName");
  const std::string build = read_registry_value(run, "CurrentBuild");
  const std::string revision = read_registry_value(run, "UBR");
  // The update revision is optional and, when present, is appended after a dot.
  if (product.empty() || build.empty()) return "Windows (unknown build)";
  const std::string revision_part = revision.empty() ? std::string() : "." + revision;

  std::string locale = "unknown";
  // Only the locale comes from wmic here; if the query fails or has no Locale line, the tag stays
  // "unknown".
  if (auto lines = successful_lines(run, "wmic", {"os", "get", "Locale", "/value"})) {
    for (const auto& line : *lines) {
      const std::string clean = trimmed(line);
      if (!starts_with(clean, "Locale=")) continue;
      locale = registry_locale_tag(value_after_equals(clean));
      break;
    }
  }
  return fmt::format("{} [Version {}.{}{}]_{}fre_{}", product, build, build, revision_part, "x86_64", locale);
}

std::map<std::uint32_t, std::string> parse_tasklist(const std::vector<std::string>& lines) {
  std::map<std::uint32_t, std::string> names;
  // The first three lines are skipped; a line counts only when its second column parses as a
  // decimal pid, and its first column becomes the name.
  for (std::size_t i = 3; i < lines.size(); ++i) {
    const auto pieces = split_whitespace(lines[i]);
    std::uint32_t pid = 0;
    if (pieces.size() >= 2 && parse_decimal(pieces[1], pid)) names[pid] = pieces[0];
  }
  return names;
}

Json ports_from_netstat(const std::vector<std::string>& lines, const std::map<std::uint32_t, std::string>& processes) {
  Json tcp = Json::array(), udp = Json::array();
  for (const auto& line : lines) {
    const auto pieces = split_whitespace(line);
    if (pieces.size() < 2) continue;
    const std::string protocol = ascii::upper(pieces[0]);
    std::uint32_t pid = 0;
    // The pid is the last column; when it does not parse, the entry keeps a null pid and a null
    // process.
    const bool has_pid = parse_decimal(pieces.back(), pid);
    const auto colon = pieces[1].rfind(':');
    // Heading lines drop out here or at the port parse; rfind takes the last colon, so "[::]:135"
    // yields port 135.
    if (colon == std::string::npos) continue;
    std::uint16_t port = 0;
    if (!parse_decimal(std::string_view(pieces[1]).substr(colon + 1), port)) continue;

    Json entry = Json::object();
    entry["pid"] = has_pid ? Json(pid) : Json(nullptr);
    entry["port"] = port;
    const auto name = has_pid ? processes.find(pid) : processes.end();
    entry["process"] = name != processes.end() ? Json(name->second) : Json(nullptr);
    // Lines with a protocol other than TCP or UDP are dropped.
    if (starts_with(protocol, "TCP")) tcp.push_back(std::move(entry));
    else if (starts_with(protocol, "UDP")) udp.push_back(std::move(entry));
  }
  Json list = Json::object();
  list["tcp"] = std::move(tcp);
  list["udp"] = std::move(udp);
  return list;
}

Result<Json> local_ports(const ProgramRunner& run) {
  auto netstat = run("netstat", {"-ano"});
  if (!netstat) return std::move(netstat).take_error();
  std::map<std::uint32_t, std::string> processes;
  // A failed tasklist leaves the map empty, so each entry's process becomes null.
  if (auto tasklist = run("tasklist", {})) processes = parse_tasklist(output_lines(tasklist->standard_output));
  return ports_from_netstat(output_lines(netstat->standard_output), processes);
}

}  // namespace pelmora::system::windows
