#include "update/updater.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

#include <fmt/format.h>

#include "core/app_identity.hpp"
#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "core/build_platform.hpp"
#include "core/user_agent.hpp"
#include "platform/http_client.hpp"
#include "platform/http_status.hpp"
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

std::string status_text(long status) {
  return fmt::format("{} {}", status, platform::reason_phrase(status).value_or("<unknown status code>"));
}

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
  if (!secure_address(endpoint)) return fail("The configured updater endpoint must use a secure protocol like `https`.");
  return Updater(std::move(endpoint), std::move(settings));
}

Result<std::optional<Release>> Updater::check() const {
  auto response = platform::http_send(get(endpoint_, "application/json", settings_.network.stall));
  if (!response) return std::move(response).take_error();
  if (response->status == 204) return std::optional<Release>();
  if (response->status < 200 || response->status > 299)
    return fail(fmt::format("the update endpoint answered {}", status_text(response->status)));
  const Json body = Json::parse(response->body, nullptr, false);
  if (body.is_discarded()) return fail("the update endpoint's answer is not JSON");
  auto document = parse_update_document(body);
  if (!document) return std::move(document).take_error();
  if (!is_older_version(kAppVersion, document->version)) return std::optional<Release>();
  auto package = document->platforms.find(settings_.platform);
  if (package == document->platforms.end())
    return fail(fmt::format("the update document has no package for the platform `{}`", settings_.platform));
  return std::optional<Release>(Release{document->version, document->notes, document->pub_date, package->second});
}

Result<std::string> Updater::download(const Release& release, const DownloadObserver& observer) const {
  if (!secure_address(release.package.url))
    return fail(fmt::format("the package address must use HTTPS: {}", release.package.url));
  std::string package;
  std::uint64_t reported = 0;
  platform::HttpStreamHandlers handlers;
  // An error answer's body is not a package: no progress for it.
  handlers.on_head = [](const platform::HttpResponse& head) { return head.status >= 200 && head.status <= 299; };
  handlers.on_chunk = [&](std::string_view chunk) {
    package.append(chunk);
    return true;
  };
  handlers.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    if (observer.on_piece) observer.on_piece(received - reported, total);
    reported = received;
  };
  auto request = get(release.package.url, "application/octet-stream", settings_.network.stall);
  request.timeout = settings_.network.download;
  auto response = platform::http_stream(request, handlers);
  if (!response) return std::move(response).take_error();
  if (response->status < 200 || response->status > 299)
    return fail(fmt::format("the package download answered {}", status_text(response->status)));
  if (observer.on_finished) observer.on_finished();

  auto key_file = decode_base64(settings_.public_key);
  if (!key_file) return fail("the updater's public key is not Base64");
  auto key = minisign::parse_public_key(*key_file);
  if (!key) return std::move(key).take_error();
  auto signature = decode_base64(release.package.signature);
  if (!signature) return fail("the package signature is not Base64");
  if (auto verified = minisign::verify(package, *signature, *key); !verified) return std::move(verified).take_error();
  return package;
}

Status Updater::install(std::string_view package) const { return install_package(package, settings_); }

}  // namespace pelmora::update
