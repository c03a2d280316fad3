/*
 * Installs or updates the tunnel client. `download_frpc` lets only one install run at a time, then
 * `install` works through a fixed sequence. It queries the release service and compares the
 * reported version with the saved one. It then streams the archive into a staging folder beside
 * the working client, unpacks it there (ZIP or tar.gz), makes the client executable, moves it into
 * place and saves the new version to the settings. Progress goes out as log events, and a failed
 * log send ends the install like any other error.
 */
#include "tunnels/client_installer.hpp"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "core/os_error.hpp"
#include "core/user_agent.hpp"
#include "core/utf8.hpp"
#include "platform/http_client.hpp"
#include "platform/http_status.hpp"
#include "platform/output_file.hpp"
#include "platform/process.hpp"
#include "tunnels/archive/tar_extract.hpp"
#include "tunnels/archive/zip_extract.hpp"
#include "tunnels/archive/zip_reader.hpp"
#include "tunnels/install_staging.hpp"
#include "tunnels/log_events.hpp"
#include "tunnels/release_info.hpp"

namespace pelmora::tunnels {
namespace fs = std::filesystem;
namespace {

// The release query uses this fixed timeout, while the archive download uses the configured
// `setup.network.download`.
constexpr auto kReleaseQueryTimeout = std::chrono::seconds(60);

Status send_log(const InstallSetup& setup, const std::string& line) { return emit_message(setup.client.events, "log", line); }

std::string system_text(const std::error_code& ec) { return os_error_text(ec.value()); }

// scheme://host[:port] of an absolute URL.
std::string origin_of(std::string_view url) {
  std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::size_t host_end = url.find_first_of("/?#", scheme_end + 3);
  return std::string(url.substr(0, host_end));
}

// Archives come over HTTPS; a plain address is accepted only on the origin
// that answered the release query, which is itself a setting of the build.
bool trusted_archive_url(const std::string& url, const std::string& release_base) {
  if (url.rfind("https://", 0) == 0) return true;
  std::string origin = origin_of(release_base);
  // The added slash keeps an origin from matching a longer host name that merely starts with it.
  // An empty origin, from a base without a scheme, allows no plain address.
  return !origin.empty() && url.rfind(origin + "/", 0) == 0;
}

platform::HttpRequest get_request(const InstallSetup& setup, const std::string& url) {
  platform::HttpRequest request;
  request.url = url;
  request.user_agent = launcher_user_agent();
  request.proxy = platform::ProxyMode::Environment;
  request.limits = setup.network.stall;
  return request;
}

// Unpacks the downloaded zip into the staging folder (the steps of the zip
// path).
Status unpack_zip(const InstallSetup& setup, const StagingFolder& staging, const fs::path& archive_file,
                  std::uint64_t downloaded, const ArchiveLimits& limits) {
  if (auto s = send_log(setup, fmt::format("临时文件路径: {}", utf8::lossy(archive_file.string()))); !s) return s;
  if (auto s = send_log(setup, "开始解压文件..."); !s) return s;
  {
    std::ifstream check(archive_file, std::ios::binary);
    if (!check) return fail(fmt::format("无法打开下载的文件: {}", os_error_text(errno)));
  }
  {
    auto archive = ZipReader::open(archive_file, limits);
    if (!archive) return fail(fmt::format("无法读取zip文件 (大小: {} bytes): {}", downloaded, archive.error()));
    if (auto s = extract_zip(*archive, staging.unpacked()); !s) return fail(fmt::format("解压失败: {}", s.error()));
  }
  std::error_code ec;
  // A missing file returns false with no error code, so ENOENT stands in as the reason. Either
  // way, removal failure is only logged and the install goes on.
  if (!fs::remove(archive_file, ec) || ec) {
    std::string reason = os_error_text(ec ? ec.value() : ENOENT);
    if (auto s = send_log(setup, fmt::format("警告：无法删除临时文件: {}", reason)); !s) return s;
  }
  return {};
}

Status make_executable(const fs::path& file) {
  using fs::perms;
  std::error_code ec;
  // `add` keeps the file's existing bits and sets execute for everyone plus read and write for the
  // owner.
  fs::permissions(file, perms::owner_exec | perms::group_exec | perms::others_exec | perms::owner_read | perms::owner_write,
                  fs::perm_options::add, ec);
  if (ec) return fail(system_text(ec));
  return {};
}

// Streams the archive into `file`, logging its declared size once the
// answer head is in and the size received at the end. An error answer's
// body is never taken for the archive, and an archive larger than the limit
// ends the transfer. A stalled or endless transfer ends at the network
// limits.
Result<std::uint64_t> download_archive(const InstallSetup& setup, const std::string& url, const fs::path& file,
                                       const ArchiveLimits& limits) {
  auto out = platform::OutputFile::create(file);
  if (!out) return fail(fmt::format("无法创建临时文件: {}", out.error()));
  auto download = get_request(setup, url);
  download.timeout = setup.network.download;
  std::uint64_t received = 0;
  std::optional<Error> failure;
  auto too_large = [&] { return fail(fmt::format("下载失败: 文件超过允许的 {} 字节", limits.max_download_bytes)); };
  platform::HttpStreamHandlers handlers;
  handlers.on_head = [&](const platform::HttpResponse& head) {
    // Returning false stops the transfer. The reason is kept in `failure` so it can be reported
    // instead of the stream's own error.
    if (head.status < 200 || head.status > 299) {
      failure = fail(fmt::format("下载失败: 服务器返回 {}", platform::status_line_text(head.status)));
      return false;
    }
    // A missing or unparsable Content-Length counts as 0. It is then only logged, and the size
    // limit is enforced by `on_chunk` as bytes arrive.
    std::uint64_t declared = 0;
    if (auto length = head.header("content-length")) {
      try {
        declared = std::stoull(*length);
      } catch (const std::exception&) {
        declared = 0;
      }
    }
    if (auto s = send_log(setup, fmt::format("文件大小: {} bytes", declared)); !s) {
      failure = std::move(s).take_error();
      return false;
    }
    if (declared > limits.max_download_bytes) {
      failure = too_large();
      return false;
    }
    return true;
  };
  handlers.on_chunk = [&](std::string_view chunk) {
    // The comparison is arranged to avoid overflow, and `received` never exceeds the limit. For
    // example, with 10 bytes of room left, a 20-byte chunk fails before anything is written.
    if (chunk.size() > limits.max_download_bytes - received) {
      failure = too_large();
      return false;
    }
    if (auto s = out->write(chunk); !s) {
      failure = fail(fmt::format("无法写入临时文件: {}", s.error()));
      return false;
    }
    received += chunk.size();
    return true;
  };
  auto fetched = platform::http_stream(download, handlers);
  // A handler's reason takes precedence over any transfer error that stopping may have caused.
  if (failure) return std::move(*failure);
  if (!fetched) return fail(fmt::format("下载失败: {}", fetched.error()));
  if (auto closed = out->close(); !closed) return fail(fmt::format("无法写入临时文件: {}", closed.error()));
  if (auto s = send_log(setup, fmt::format("已下载: {} bytes", received)); !s) return std::move(s).take_error();
  return received;
}

// Takes the client out of the archive's nested folder when it came in one,
// removes that folder and makes sure the client is there and executable,
// all inside the staging folder.
Status ready_client(const fs::path& unpacked, const ClientPlatform& platform) {
  const fs::path executable = unpacked / platform.executable;
  std::error_code ec;
  const fs::path nested_executable = unpacked / fs::path(platform.nested_executable);
  // `symlink_status` checks the entries themselves, not what they point to. The nested executable
  // is moved out before the nested folder is removed, so the removal cannot take the client with
  // it.
  if (fs::exists(fs::symlink_status(nested_executable, ec))) {
    fs::rename(nested_executable, executable, ec);
    if (ec) return fail(fmt::format("无法重命名文件: {}", system_text(ec)));
  }
  const fs::path nested_directory = unpacked / platform.nested_directory;
  if (fs::exists(fs::symlink_status(nested_directory, ec))) {
    fs::remove_all(nested_directory, ec);
    if (ec) return fail(fmt::format("无法清理解压目录: {}", system_text(ec)));
  }
  // Only a regular file counts as the client. A symlink in its place fails here.
  if (!fs::is_regular_file(fs::symlink_status(executable, ec)))
    return fail(fmt::format("安装包中没有找到 {}", platform.executable));
  return make_executable(executable);
}

// Moves the unpacked release over the old one, the client last: until its
// rename, the working client stays as it was.
Status move_release_in(const fs::path& unpacked, const fs::path& dir, const ClientPlatform& platform) {
  if (auto s = move_unpacked_files(unpacked, dir, platform.executable); !s) return fail(fmt::format("解压失败: {}", s.error()));
  std::error_code ec;
  fs::rename(unpacked / platform.executable, dir / platform.executable, ec);
  if (ec) return fail(fmt::format("无法删除旧版本: {}", system_text(ec)));
  return {};
}

Result<std::string> install(const InstallSetup& setup, const InstallOptions& options) {
  auto platform = client_platform(options.os_name);
  if (!platform) return std::move(platform).take_error();

  if (auto s = send_log(setup, "开始获取最新版本信息..."); !s) return std::move(s).take_error();
  const std::string release_base = setup.release_base;
  auto query = get_request(setup, release_base + "/commonQuery/get?key=software");
  // The 60-second constant is converted to the millisecond duration the request's timeout field
  // uses.
  query.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kReleaseQueryTimeout);
  auto answer = platform::http_send(query);
  if (!answer) return fail(fmt::format("获取版本信息失败: {}", answer.error()));
  auto release = parse_release_info(answer->body);
  if (!release) return std::move(release).take_error();
  const std::string version = release_version(release->latest);

  auto config = setup.client.config.load();
  if (!config) return std::move(config).take_error();

  const fs::path dir = setup.client.app_dir.get();
  const fs::path executable = dir / platform->executable;
  std::error_code ec;
  // The client file is tested without following links. When it is absent, the version comparison
  // is skipped and a download always follows.
  const bool present = fs::exists(fs::symlink_status(executable, ec));
  if (!present) {
    if (auto s = send_log(setup, "未检测到 frpc 文件，开始下载..."); !s) return std::move(s).take_error();
  } else {
    const std::string current = config->frpc_version.value_or("");
    if (auto s = send_log(setup, fmt::format("当前版本: {}, 最新版本: {}", current, version)); !s)
      return std::move(s).take_error();
    // An early return happens only when a saved version exists and equals the latest. A present
    // client with no saved version is replaced.
    if (config->frpc_version && *config->frpc_version == version) {
      if (auto s = send_log(setup, "已经是最新版本"); !s) return std::move(s).take_error();
      return std::string("已经是最新版本");
    }
  }

  if (release->source.empty()) return fail("版本信息中没有下载地址");
  // The URL is the first source, then the release name, then
  // frpc_<archive_os>_<architecture>.<extension>. No separator is added after the source or the
  // release name, so any needed slashes must come from those values.
  const std::string url = fmt::format("{}{}frpc_{}_{}.{}", release->source.front().value, release->latest,
                                      platform->archive_os, kClientArchitecture, platform->extension);
  // This check runs before the staging folder is created, so a refused address leaves nothing on
  // disk.
  if (!trusted_archive_url(url, release_base)) return fail(fmt::format("下载地址必须使用 HTTPS: {}", url));

  // The release is downloaded and unpacked beside the working client, which
  // stays until the new one is complete; the staging folder goes on every
  // path.
  auto staging = StagingFolder::create(dir);
  if (!staging) return fail(fmt::format("无法创建临时目录: {}", staging.error()));
  if (auto s = send_log(setup, fmt::format("开始下载: {}", url)); !s) return std::move(s).take_error();
  const fs::path archive_file = staging->download() / ("frpc." + platform->extension);
  auto downloaded = download_archive(setup, url, archive_file, options.limits);
  if (!downloaded) return std::move(downloaded).take_error();

  // Any extension other than "zip" is treated as tar.gz.
  if (platform->extension == "zip") {
    if (auto s = unpack_zip(setup, *staging, archive_file, *downloaded, options.limits); !s)
      return std::move(s).take_error();
  } else {
    if (auto s = send_log(setup, "正在解压文件..."); !s) return std::move(s).take_error();
    if (auto s = extract_tar_gz(archive_file, staging->unpacked(), options.limits); !s)
      return fail(fmt::format("解压失败: {}", s.error()));
  }
  // Both steps work inside the staging folder before the old release is touched. A client missing
  // from the archive therefore fails the install with the working client still in place.
  if (auto s = ready_client(staging->unpacked(), *platform); !s) return std::move(s).take_error();
  if (auto s = move_release_in(staging->unpacked(), dir, *platform); !s) return std::move(s).take_error();

  // Loaded again under the settings lock, so that changes other commands
  // saved during the download are kept.
  auto saved = setup.client.config.update([&](settings::Config& latest) -> Status {
    latest.frpc_version = version;
    latest.frpc_filename = platform->executable;
    return {};
  });
  if (!saved) return std::move(saved).take_error();

  if (auto s = send_log(setup, "下载和安装完成"); !s) return std::move(s).take_error();
  return std::string("下载完成");
}

}  // namespace

Result<std::string> download_frpc(const InstallSetup& setup, const InstallOptions& options) {
  // With `try_to_lock`, a second call fails at once instead of waiting. The lock is held for the
  // whole install, download included.
  std::unique_lock lock(setup.install_lock, std::try_to_lock);
  if (!lock.owns_lock()) return fail("已有 frpc 下载任务正在进行，请稍后再试");
  return install(setup, options);
}

}  // namespace pelmora::tunnels
