#include "shell/logic/page_glue.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "shell/logic/asset_file.hpp"
#include "shell/logic/bridge_script.hpp"
#include "shell/logic/download_target.hpp"
#include "shell/logic/url.hpp"

namespace pelmora::shell {
namespace fs = std::filesystem;

PageGlue::PageGlue(PageShell& shell, WindowSpec spec, std::function<void()> document_changed)
    : shell_(shell), spec_(std::move(spec)), document_changed_(std::move(document_changed)) {}

void PageGlue::start(EngineView& view) {
  // Until start runs, view_ is null and eval_in_page does nothing.
  view_ = &view;
  view.add_document_script(page_world_script(spec_.label), ScriptWorld::Page);
  view.add_document_script(bridge_world_script(), ScriptWorld::Bridge);
  view.navigate(app_url(spec_.url));
}

void PageGlue::eval_in_page(std::string_view script) {
  if (view_ == nullptr) return;
  // Once an embedded page has committed, scripts run at once in the current document.
  if (local_page_started_) return view_->run_script(script, {});
  // Before the first embedded page exists the script runs at the start of
  // that page, ahead of the page's own scripts, and only there.
  once_scripts_.push_back(view_->add_document_script(std::string(script), ScriptWorld::Page));
}

EngineClient::Navigation PageGlue::navigation_requested(std::string_view uri, bool new_window, bool user_gesture) {
  // The page's own blobs (an exported file) are saved, never shown.
  if (!new_window && page_is_local() && uri.rfind("blob:app://localhost/", 0) == 0) return Navigation::Download;
  auto url = parse_url(uri);
  if (!url) return Navigation::Refuse;
  // Deep links are handed to the shell before any scheme rule, so one never loads in the view, not
  // even as a new window.
  if (shell_.is_deep_link(uri)) {
    shell_.open_deep_link(std::string(uri));
    return Navigation::Refuse;
  }
  const bool app_page = url->scheme == "app" && url->host == "localhost";
  if (!new_window && (app_page || url->scheme == "about")) return Navigation::Allow;
  // Web pages load only in windows not marked embedded_only.
  if (!new_window && !spec_.embedded_only && (url->scheme == "http" || url->scheme == "https"))
    return Navigation::Allow;
  // Pages open no windows of their own: a link the user followed elsewhere
  // opens in the system's handler.
  if (user_gesture && check_opener_url(uri)) (void)shell_.open_external_url(uri);
  return Navigation::Refuse;
}

void PageGlue::navigation_committed(std::string_view url) {
  committed_url_ = std::string(url);
  // Raised before document_changed_ and the navigation event, so both see the new number.
  ++page_generation_;
  if (document_changed_) document_changed_();
  if (page_is_local()) {
    // The once-scripts are removed at the first embedded commit so they never run on later
    // documents; local_page_started_ never returns to false.
    local_page_started_ = true;
    if (view_ != nullptr)
      for (auto once : once_scripts_) view_->remove_document_script(once);
    once_scripts_.clear();
  }
  shell_.deliver_to_all("window://navigation", Json{{"label", spec_.label}, {"url", committed_url_}});
}

void PageGlue::page_loaded() { shell_.page_loaded(spec_.label); }

void PageGlue::message_received(std::string_view text) {
  // Who asks is what the shell knows of this window, not what the message says.
  shell_.route_message(Caller{spec_.label, committed_url_, page_is_local()}, page_generation_, text);
}

Result<fs::path> PageGlue::download_target(std::string_view, std::string_view suggested_name) {
  // Only the embedded pages may download.
  if (!page_is_local()) return fail(fmt::format("downloads are for the embedded pages only: {}", committed_url_));
  auto folder = shell_.download_folder();
  if (!folder) return std::move(folder).take_error();
  std::error_code ec;
  // The creation error is ignored; the is_directory check below decides.
  fs::create_directories(*folder, ec);
  if (!fs::is_directory(*folder, ec))
    return fail(fmt::format("cannot create the download folder {}", folder->string()));
  return claim_download_path(*folder, safe_download_name(suggested_name));
}

void PageGlue::download_finished(std::string_view url, const fs::path& path, std::string error) {
  // No error and no path still counts as a failure.
  if (error.empty() && path.empty()) error = "download failed";
  if (error.empty()) {
    // u8string keeps a non-ASCII path as UTF-8 in the JSON.
    const std::u8string text = path.u8string();
    shell_.deliver_to(spec_.label, "download://finished",
                      Json{{"url", std::string(url)}, {"path", std::string(text.begin(), text.end())}});
    return;
  }
  // The file claimed for it goes when nothing was written into it.
  std::error_code ec;
  // Only an empty regular file is removed; symlink_status keeps a link at that path from being
  // followed.
  if (!path.empty() && fs::is_regular_file(fs::symlink_status(path, ec)) && fs::file_size(path, ec) == 0 && !ec)
    fs::remove(path, ec);
  shell_.deliver_to(spec_.label, "download://failed", Json{{"url", std::string(url)}, {"error", error}});
}

namespace {

ResourceAnswer plain(int status, std::string text) { return ResourceAnswer{status, std::move(text), "text/plain", {}}; }

}  // namespace

ResourceAnswer answer_app_request(const AssetStore& assets, const std::string& policy, std::string_view url) {
  auto parsed = parse_url(url);
  // Any host other than localhost answers 404.
  if (!parsed || parsed->host != "localhost") return plain(404, "not found");
  // An empty path means "/"; a path that cannot be decoded is served as an empty string.
  auto path = percent_decode(parsed->path.empty() ? "/" : parsed->path);
  auto served = assets.serve(path ? *path : std::string());
  if (!served) return plain(404, "not found");
  // The content security policy goes on app pages; answer_asset_file sends none.
  return ResourceAnswer{200, std::move(served->bytes), served->content_type, policy};
}

Result<std::string> asset_request_path(std::string_view url, const PageGlue* requester, AssetAddressForm form) {
  auto parsed = parse_url(url);
  auto decoded = parsed ? percent_decode(parsed->path.empty() ? "/" : parsed->path) : std::nullopt;
  std::string path = decoded.value_or(std::string());
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  // The address must match the form exactly: its scheme and host, with no port and no user name.
  const bool own_address =
      parsed && !parsed->port && parsed->username.empty() &&
      (form == AssetAddressForm::Http ? parsed->scheme == "http" && parsed->host == "asset.localhost"
                                      : parsed->scheme == "asset" && parsed->host == "localhost");
  // Local files go to the embedded pages only, not to a web page in the
  // login window.
  if (!own_address || requester == nullptr || !requester->page_is_local()) return fail("forbidden path: " + path);
  return path;
}

ResourceAnswer answer_asset_file(std::string_view path, const AppFolders& folders) {
  auto real = check_asset_path(path, folders);
  if (!real) return plain(403, real.error());
  auto unreadable = [&](const std::string& cause) {
    return plain(403, fmt::format("forbidden path: {}: {}", path, cause));
  };
  std::error_code ec;
  const std::uint64_t size = fs::file_size(*real, ec);
  if (ec) return unreadable(ec.message());
  std::ifstream in(*real, std::ios::binary);
  if (!in) return unreadable("cannot open");
  // The size and the first bytes are judged before the rest is read.
  std::string bytes;
  // A file above kMaxAssetBytes is not read: bytes stays empty and the head is empty, so a refusal
  // of its type gives 413.
  if (size <= kMaxAssetBytes) {
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(size, kAssetHeadBytes)));
  }
  // gcount is how much of the head was actually read.
  const auto head = static_cast<std::size_t>(in.gcount());
  auto type = asset_content_type(path, size, std::string_view(bytes).substr(0, head));
  if (!type) return plain(size > kMaxAssetBytes ? 413 : 403, type.error());
  // A short read fails the answer only when more than the head was expected.
  if (!in.read(bytes.data() + head, static_cast<std::streamsize>(bytes.size() - head)) && bytes.size() > head)
    return unreadable("read failed");
  return ResourceAnswer{200, std::move(bytes), std::move(*type), {}};
}

}  // namespace pelmora::shell
