/*
 * Registers the fs plugin's commands. Each handler has its path argument checked against the
 * host's folders, does one filesystem operation and answers the call once, with ok or an error.
 * scoped_path answers the call itself when the check fails, so handlers only return. Binary data
 * crosses as base64; text crosses as it is.
 */
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "core/base64.hpp"
#include "platform/whole_file.hpp"
#include "shell/logic/plugin_args.hpp"
#include "shell/logic/plugin_host.hpp"

namespace pelmora::shell {
namespace fs = std::filesystem;
namespace {

// The path argument within the plugin's scope; answers the call when it is
// missing or outside.
Result<fs::path> scoped_path(PluginCall& call) {
  std::string path;
  // The failure's text stays empty: callers only test it and return.
  if (!require_text(call, "path", path)) return fail("");
  auto real = check_fs_path(path, call.host.folders());
  // The call is answered here, so a caller must not answer again on failure.
  if (!real) call.error(real.error());
  return real;
}

Status write_bytes(const fs::path& file, std::string_view bytes) {
  // Truncates existing content. An open that fails leaves the stream failed, so the flush check
  // reports it too.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) return fail(fmt::format("failed to write file {}", file.string()));
  return {};
}

Result<std::string> read_bytes(const fs::path& file) {
  auto bytes = platform::read_whole_file(file);
  // Any failure of the read is reported as not found.
  if (!bytes) return fail(fmt::format("failed to open file {}: not found", file.string()));
  return bytes;
}

bool recursive_option(const Json& args) {
  // A missing or non-object "options" counts as not recursive.
  const Json& options = args.is_object() && args.contains("options") ? args["options"] : Json();
  return options.is_object() && options.value("recursive", false);
}

void exists(PluginCall& call) {
  if (auto real = scoped_path(call)) {
    std::error_code ec;
    // An error while checking gives false, not an error answer.
    call.ok(fs::exists(*real, ec));
  }
}

void mkdir(PluginCall& call) {
  auto real = scoped_path(call);
  if (!real) return;
  std::error_code ec;
  // create_directory on a folder that already exists reports no error, so that call succeeds.
  if (recursive_option(call.args)) fs::create_directories(*real, ec);
  else fs::create_directory(*real, ec);
  if (ec) return call.error(fmt::format("failed to create directory {}: {}", real->string(), ec.message()));
  call.ok();
}

void write(PluginCall& call, bool text) {
  auto real = scoped_path(call);
  if (!real) return;
  auto data = text_arg(call.args, "data");
  if (!data) return call.error(invalid_args(call, "data"));
  // Text mode writes the string's bytes unchanged; otherwise the data must be base64, and
  // undecodable data is answered as an invalid "data" argument.
  Result<std::string> bytes = text ? Result<std::string>(*data) : decode_base64(*data);
  if (!bytes) return call.error(invalid_args(call, "data"));
  auto status = write_bytes(*real, *bytes);
  if (!status) return call.error(status.error());
  call.ok();
}

void read(PluginCall& call, bool text) {
  auto real = scoped_path(call);
  if (!real) return;
  auto bytes = read_bytes(*real);
  if (!bytes) return call.error(bytes.error());
  // Text is answered as a JSON string; other bytes as base64.
  call.ok(text ? Json(*bytes) : Json(encode_base64(*bytes)));
}

// A symbolic link is removed itself, not what it points to, and a recursive
// remove never leaves the folder through a link inside it (remove_all looks
// at each entry without following it).
void remove(PluginCall& call) {
  std::string path;
  if (!require_text(call, "path", path)) return;
  // Judged with check_fs_entry rather than check_fs_path, which the other commands use.
  auto real = check_fs_entry(path, call.host.folders());
  if (!real) return call.error(real.error());
  std::error_code ec;
  if (recursive_option(call.args)) fs::remove_all(*real, ec);
  else if (!fs::remove(*real, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  if (ec) return call.error(fmt::format("failed to remove {}: {}", real->string(), ec.message()));
  call.ok();
}

void read_dir(PluginCall& call) {
  auto real = scoped_path(call);
  if (!real) return;
  std::error_code ec;
  Json entries = Json::array();
  // When opening the directory fails the iterator is the end one, so the loop is skipped and the
  // error is answered below.
  for (const auto& entry : fs::directory_iterator(*real, ec)) {
    entries.push_back({{"name", entry.path().filename().string()},
                       {"isDirectory", entry.is_directory()},
                       {"isFile", entry.is_regular_file()},
                       {"isSymlink", entry.is_symlink()}});
  }
  if (ec) return call.error(fmt::format("failed to read directory {}: {}", real->string(), ec.message()));
  call.ok(entries);
}

}  // namespace

// Every path is judged by the plugin's scope (see check_fs_path) before it
// is touched.
void add_fs_plugin(PluginTable& table) {
  table.add("plugin:fs|exists", exists);
  table.add("plugin:fs|mkdir", mkdir);
  // The text flag selects raw text (true) or base64 (false) for the data.
  table.add("plugin:fs|write_file", [](PluginCall& call) { write(call, false); });
  table.add("plugin:fs|write_text_file", [](PluginCall& call) { write(call, true); });
  table.add("plugin:fs|read_file", [](PluginCall& call) { read(call, false); });
  table.add("plugin:fs|read_text_file", [](PluginCall& call) { read(call, true); });
  table.add("plugin:fs|remove", remove);
  table.add("plugin:fs|read_dir", read_dir);
}

}  // namespace pelmora::shell
