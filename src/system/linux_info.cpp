/*
 * Builds the Linux machine description and the local port list. describe combines the os-release
 * name, the kernel release from uname and the first non-empty locale variable into one line.
 * local_ports reads the TCP and UDP tables under /proc/net and parses each with parse_proc_net. It
 * then maps socket inodes to process ids with socket_owners and looks up each owning process's
 * name once. Unreadable files are skipped rather than failing the call, except when no TCP table
 * can be read.
 */
#include "system/linux_info.hpp"

#include <sys/utsname.h>

#include <system_error>

#include <fmt/format.h>

#include "core/build_platform.hpp"
#include "core/environment.hpp"
#include "platform/whole_file.hpp"
#include "system/program_output.hpp"

namespace pelmora::system::linux_info {
namespace fs = std::filesystem;
using text::output_lines;
using text::parse_decimal;
using text::split_whitespace;
using text::trimmed;
namespace {

// Turns the read result into an optional, dropping the error text.
std::optional<std::string> read_text(const fs::path& file) {
  auto text = platform::read_whole_file(file);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// A shell-style value of an os-release line: quoted or bare.
std::string unquoted(std::string_view value) {
  // Only a value wrapped in matching quotes is unquoted; a value with one unmatched quote is
  // returned as written.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    const char quote = value.front();
    value = value.substr(1, value.size() - 2);
    if (quote == '\'') return std::string(value);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Inside double quotes a backslash is dropped and the next character kept, so the escaped
      // quotes in "A\"B" give A"B; a trailing lone backslash survives.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return std::string(value);
}

std::optional<std::uint64_t> parse_hex(std::string_view text) {
  // Sixteen hex digits fill 64 bits, so longer text is refused before the loop could overflow.
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

// The program's file name, else its short command name.
std::optional<std::string> process_name(const fs::path& process_dir) {
  std::error_code ec;
  auto exe = fs::read_symlink(process_dir / "exe", ec);
  if (!ec) {
    std::string name = exe.filename().string();
    constexpr std::string_view kDeleted = " (deleted)";
    // The kernel appends " (deleted)" to this link once the program file is gone. The suffix is
    // removed, but a name that is only the suffix is left as it is.
    if (name.size() > kDeleted.size() && name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
    if (!name.empty()) return name;
  }
  if (auto comm = read_text(process_dir / "comm")) {
    // comm ends with a newline, which trimming removes; this is reached when the exe link cannot
    // be read or gives an empty name.
    std::string name = trimmed(*comm);
    if (!name.empty()) return name;
  }
  return std::nullopt;
}

}  // namespace

std::string os_release_name(std::string_view os_release) {
  std::string pretty, name, version;
  for (const auto& raw : output_lines(os_release)) {
    const std::string line = trimmed(raw);
    const auto equals = line.find('=');
    // Blank lines, comments and lines without '=' are skipped; a key repeated later overwrites the
    // earlier value.
    if (line.empty() || line.front() == '#' || equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = unquoted(std::string_view(line).substr(equals + 1));
    if (key == "PRETTY_NAME") pretty = value;
    else if (key == "NAME") name = value;
    else if (key == "VERSION") version = value;
  }
  if (!pretty.empty()) return pretty;
  if (name.empty()) return {};
  // For NAME=Foo and VERSION="2 (bar)" with no PRETTY_NAME, this gives "Foo 2 (bar)".
  return version.empty() ? name : name + " " + version;
}

std::string locale_tag(std::string_view locale) {
  // Encoding and modifier are cut first, so "sr_RS@latin" gives "sr-RS", and "C.UTF-8" reduces to
  // "C" and then to "unknown".
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return "unknown";
  std::string tag(locale);
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

std::string description(std::string_view os_name, std::string_view kernel, std::string_view arch,
                        std::string_view locale) {
  if (os_name.empty() && kernel.empty()) return "Linux (unknown build)";
  // A missing half is filled in: no OS name with kernel "k1" gives "Linux [Linux k1]_…". The arch
  // and locale tag always follow.
  return fmt::format("{} [Linux {}]_{}_{}", os_name.empty() ? "Linux" : os_name, kernel.empty() ? "unknown" : kernel,
                     arch, locale_tag(locale));
}

std::string describe() {
  std::string os_name;
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (auto text = read_text(file)) {
      // The first readable file wins even when it names nothing; the second is read only when the
      // first cannot be.
      os_name = os_release_name(*text);
      break;
    }
  }
  std::string kernel;
  if (utsname names{}; ::uname(&names) == 0) kernel = names.release;
  std::string locale;
  // LC_ALL overrides LC_MESSAGES, which overrides LANG; empty values are passed over.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = environment::get(variable); value && !value->empty()) {
      locale = *value;
      break;
    }
  }
  return description(os_name, kernel, kArchWord, locale);
}

std::vector<ProcSocket> parse_proc_net(std::string_view table) {
  std::vector<ProcSocket> sockets;
  const auto lines = output_lines(table);
  // The first line is the column header and is skipped.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto columns = split_whitespace(lines[i]);
    if (columns.size() < 10) continue;
    // Column 1 holds the local address as hex "address:port", and the port follows the last colon,
    // so "0050" is port 80.
    const auto colon = columns[1].rfind(':');
    if (colon == std::string::npos) continue;
    const auto port = parse_hex(std::string_view(columns[1]).substr(colon + 1));
    std::uint64_t inode = 0;
    // Column 9 is the socket inode; rows with a bad port or inode are dropped silently.
    if (!port || *port > 0xFFFF || !parse_decimal(columns[9], inode)) continue;
    sockets.push_back({static_cast<std::uint16_t>(*port), inode});
  }
  return sockets;
}

std::map<std::uint64_t, std::uint32_t> socket_owners(const fs::path& proc) {
  std::map<std::uint64_t, std::uint32_t> owners;
  std::error_code ec;
  for (fs::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec)) {
    std::uint32_t pid = 0;
    // Only numeric entries of /proc are processes; others, such as "self", fail to parse and are
    // skipped.
    if (!parse_decimal(it->path().filename().string(), pid)) continue;
    std::error_code fd_error;
    // A process whose fd folder cannot be listed adds nothing, and the scan moves on to the next
    // one.
    for (fs::directory_iterator fd(it->path() / "fd", fd_error), fd_end; !fd_error && fd != fd_end;
         fd.increment(fd_error)) {
      std::error_code link_error;
      const std::string target = fs::read_symlink(fd->path(), link_error).string();
      constexpr std::string_view kPrefix = "socket:[";
      if (link_error || !target.starts_with(kPrefix) || !target.ends_with("]")) continue;
      std::uint64_t inode = 0;
      if (parse_decimal(target.substr(kPrefix.size(), target.size() - kPrefix.size() - 1), inode))
        owners.emplace(inode, pid);
    }
  }
  return owners;
}

Result<Json> local_ports(const fs::path& proc) {
  auto tcp4_file = platform::read_whole_file(proc / "net" / "tcp");
  auto tcp6 = read_text(proc / "net" / "tcp6");
  // Fails only when both TCP tables are unreadable, and reports the error of the IPv4 one.
  if (!tcp4_file && !tcp6) return fail(fmt::format("{}: {}", (proc / "net" / "tcp").string(), tcp4_file.error()));
  // Converted to the same optional form as the other tables, so entries can take all four by
  // pointer.
  const auto tcp4 = tcp4_file ? std::optional<std::string>(std::move(*tcp4_file)) : std::nullopt;
  const auto owners = socket_owners(proc);
  // Caches each pid's name, so a process holding many sockets is looked up once per call.
  std::map<std::uint32_t, std::optional<std::string>> names;

  auto entries = [&](std::initializer_list<const std::optional<std::string>*> tables) {
    Json list = Json::array();
    for (const auto* table : tables) {
      if (!*table) continue;
      for (const auto& socket : parse_proc_net(**table)) {
        Json entry = Json::object();
        // An inode of 0, or one that no readable process holds, gives a null pid and process.
        const auto owner = socket.inode == 0 ? owners.end() : owners.find(socket.inode);
        if (owner == owners.end()) {
          entry["pid"] = nullptr;
          entry["port"] = socket.port;
          entry["process"] = nullptr;
        } else {
          auto name = names.find(owner->second);
          if (name == names.end())
            name = names.emplace(owner->second, process_name(proc / std::to_string(owner->second))).first;
          entry["pid"] = owner->second;
          entry["port"] = socket.port;
          entry["process"] = name->second ? Json(*name->second) : Json(nullptr);
        }
        list.push_back(std::move(entry));
      }
    }
    return list;
  };
  auto udp4 = read_text(proc / "net" / "udp");
  auto udp6 = read_text(proc / "net" / "udp6");
  Json ports = Json::object();
  ports["tcp"] = entries({&tcp4, &tcp6});
  ports["udp"] = entries({&udp4, &udp6});
  return ports;
}

}  // namespace pelmora::system::linux_info
