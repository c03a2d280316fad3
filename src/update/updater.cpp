/*
 * Implements the updater. It reads the update address, downloads this platform's package into a
 * new temporary file under a size limit, verifies its minisign signature with the configured key,
 * and hands it to the platform's install. secure_address gates both the update address in create
 * and each package URL in download. Download keeps a fixed order: the body is size-checked while
 * it streams to disk. Only after the transfer ends and the file is closed is it read back whole
 * and verified. The bytes are returned only when verification passes.
 */
#include "update/updater.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "core/app_identity.hpp"
#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "core/build_platform.hpp"
#include "core/user_agent.hpp"
#include "platform/http_client.hpp"
#include "platform/http_status.hpp"
#include "platform/output_file.hpp"
#include "platform/whole_file.hpp"
#include "update/minisign.hpp"
#include "update/package_install.hpp"
#include "update/public_key.hpp"
#include "update/version.hpp"

namespace pelmora::update {
namespace {

using ascii::lower;

bool loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  if (host.substr(0, 4) != "127.") return false;
  return std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

std::string status_text(long status) { return platform::status_line_text(status); }

// A file of the system's temporary folder that the package is downloaded
// into, created new (never through a link) and removed when the object goes.
class StagingFile {
 public:
  static Result<StagingFile> create() {
    // The shared counter keeps names distinct between calls that land on the same clock tick.
    static std::atomic<unsigned> count{0};
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) return fail(fmt::format("无法创建临时文件: {}", ec.message()));
    // A name that already exists, even as a dangling link that symlink_status still reports, makes
    // the loop try a new name, up to 100 times. Any other failure stops at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
      auto path = dir / fmt::format("pelmora-update-{}-{}.part", now, count++);
      auto out = platform::OutputFile::create_new(path, 0600);
      if (out) return StagingFile(std::move(path), std::move(*out));
      if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return fail(fmt::format("无法创建临时文件: {}", out.error()));
    }
    return fail("无法创建临时文件: 没有空闲的文件名");
  }
  // Clearing the moved-from path keeps its destructor from deleting the file the new object now
  // owns.
  StagingFile(StagingFile&& other) noexcept : path_(std::move(other.path_)), out_(std::move(other.out_)) {
    other.path_.clear();
  }
  StagingFile& operator=(StagingFile&&) = delete;
  // The file is closed before removal and removal errors are ignored. The staging file therefore
  // goes away on every return from download.
  ~StagingFile() {
    (void)out_.close();
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove(path_, ec);
  }
  platform::OutputFile& out() { return out_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  StagingFile(std::filesystem::path path, platform::OutputFile out) : path_(std::move(path)), out_(std::move(out)) {}
  std::filesystem::path path_;
  platform::OutputFile out_;
};

// Leaves the request's timeout at its default; download sets its own timeout afterwards.
platform::HttpRequest get(std::string url, std::string accept, const platform::HttpLimits& limits) {
  platform::HttpRequest request;
  request.url = std::move(url);
  request.headers.push_back({"Accept", std::move(accept)});
  request.user_agent = launcher_user_agent();
  request.limits = limits;
  return request;
}

}  // namespace

UpdaterSettings default_updater_settings() {
  UpdaterSettings settings;
  settings.public_key = std::string(updater_public_key());
  settings.platform = platform_text();
  return settings;
}

bool secure_address(std::string_view url) {
  const std::string scheme_part = lower(url.substr(0, 8));
  if (scheme_part == "https://") return true;
  if (scheme_part.substr(0, 7) != "http://") return false;
  std::string_view authority = url.substr(7);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') host = host.substr(0, host.find(']') + 1);
  else host = host.substr(0, host.find(':'));
  return loopback_host(lower(host));
}

Result<Updater> Updater::create(std::string endpoint, UpdaterSettings settings) {
  if (!secure_address(endpoint))
    return fail(
        "更新地址不安全: 必须使用 https 等安全协议 (The configured updater endpoint must use a secure protocol like "
        "`https`.)");
  return Updater(std::move(endpoint), std::move(settings));
}

Result<std::optional<Release>> Updater::check() const {
  auto response = platform::http_send(get(endpoint_, "application/json", settings_.network.stall));
  if (!response) return fail(fmt::format("检查更新失败: {}", response.error()));
  // A 204 answer means no update and is handled before the 2xx test, which would otherwise try to
  // parse its body.
  if (response->status == 204) return std::optional<Release>();
  if (response->status < 200 || response->status > 299)
    return fail(fmt::format("检查更新失败: 服务器返回 {}", status_text(response->status)));
  const Json body = Json::parse(response->body, nullptr, false);
  if (body.is_discarded()) return fail("检查更新失败: 服务器的回答不是 JSON");
  auto document = parse_update_document(body);
  if (!document) return std::move(document).take_error();
  // An equal or older version yields no release before the platform lookup, so a missing platform
  // is an error only when the version is newer.
  if (!is_older_version(kAppVersion, document->version)) return std::optional<Release>();
  auto package = document->platforms.find(settings_.platform);
  if (package == document->platforms.end())
    return fail(fmt::format("更新信息中没有本平台的更新包: `{}`", settings_.platform));
  return std::optional<Release>(Release{document->version, document->notes, document->pub_date, package->second});
}

Result<std::string> Updater::download(const Release& release, const DownloadObserver& observer) const {
  if (!secure_address(release.package.url))
    return fail(fmt::format("更新包地址不安全: 必须使用 HTTPS: {}", release.package.url));
  // The limit is the smaller of the configured maximum and the document's size. For example, a 128
  // MiB maximum and a size of 12345678 give 12345678. Without a size, UINT64_MAX lets the maximum
  // apply.
  const std::uint64_t limit = std::min(settings_.max_package_bytes, release.package.size.value_or(UINT64_MAX));
  auto staged = StagingFile::create();
  if (!staged) return std::move(staged).take_error();
  std::uint64_t received = 0, reported = 0;
  std::optional<Error> failure;
  auto too_large = [&] { return fail(fmt::format("更新包超过允许的 {} 字节", limit)); };
  platform::HttpStreamHandlers handlers;
  // An error answer's body is not a package: no progress for it.
  handlers.on_head = [&](const platform::HttpResponse& head) {
    if (head.status < 200 || head.status > 299) return false;
    // The declared length is compared only when the whole header parses as a number. A header that
    // does not parse, or that overflows and leaves declared at 0, is left to the per-chunk check.
    if (auto length = head.header("content-length")) {
      std::uint64_t declared = 0;
      const char* end = length->data() + length->size();
      if (std::from_chars(length->data(), end, declared).ptr == end && declared > limit) {
        failure = too_large();
        return false;
      }
    }
    return true;
  };
  handlers.on_chunk = [&](std::string_view chunk) {
    // The test is written as a subtraction so it cannot overflow, and received never exceeds
    // limit. For example, with a limit of 100, 90 bytes received and a 20-byte chunk, 20 > 10
    // stops the transfer.
    if (chunk.size() > limit - received) {
      failure = too_large();
      return false;
    }
    if (auto written = staged->out().write(chunk); !written) {
      failure = fail(fmt::format("无法写入临时文件: {}", written.error()));
      return false;
    }
    received += chunk.size();
    return true;
  };
  handlers.on_progress = [&](std::uint64_t now, std::optional<std::uint64_t> total) {
    // Only growth past the highest count reported so far is passed on as a piece, so the pieces
    // add up to that highest count.
    if (observer.on_piece && now > reported) observer.on_piece(now - reported, total);
    reported = std::max(reported, now);
  };
  auto request = get(release.package.url, "application/octet-stream", settings_.network.stall);
  // The package download gets its own overall timeout, which the check request does not have.
  request.timeout = settings_.network.download;
  auto response = platform::http_stream(request, handlers);
  // A reason recorded by a handler that stopped the transfer is reported ahead of the transfer's
  // own result.
  if (failure) return std::move(*failure);
  if (!response) return fail(fmt::format("网络错误: {}", response.error()));
  if (response->status < 200 || response->status > 299)
    return fail(fmt::format("服务器返回 {}", status_text(response->status)));
  // The staging file is closed before it is read back, and a close error fails the download.
  if (auto closed = staged->out().close(); !closed) return fail(fmt::format("无法写入临时文件: {}", closed.error()));
  // on_finished runs once the body is stored, before any signature check.
  if (observer.on_finished) observer.on_finished();

  // The key and signature are decoded only after the transfer, so a bad key or signature fails
  // only once the whole package has downloaded.
  auto key_file = decode_base64(settings_.public_key);
  if (!key_file) return fail("更新公钥无效: 不是 Base64");
  auto key = minisign::parse_public_key(*key_file);
  if (!key) return std::move(key).take_error();
  auto signature = decode_base64(release.package.signature);
  if (!signature) return fail("更新包签名无效: 不是 Base64");
  // Read back whole once the size is known to be within the limit.
  auto package = platform::read_whole_file(staged->path());
  if (!package) return fail(fmt::format("无法读取临时文件: {}", package.error()));
  // Only verified bytes are returned; either way, the staging file is removed when staged goes out
  // of scope.
  if (auto verified = minisign::verify(*package, *signature, *key); !verified) return std::move(verified).take_error();
  return package;
}

// Hands the package to the platform's install_package along with this updater's settings.
Status Updater::install(std::string_view package) const { return install_package(package, settings_); }

}  // namespace pelmora::update
