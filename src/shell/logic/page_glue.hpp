#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/asset_store.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "shell/logic/access.hpp"
#include "shell/logic/engine.hpp"
#include "shell/logic/window_spec.hpp"

// One window's page as the shell sees it, whatever the engine: what it may
// load, who its messages come from, where its downloads go.
namespace pelmora::shell {

// What the page glue needs of the shell; main thread only.
class PageShell {
 public:
  virtual ~PageShell() = default;
  // A bridge message from `caller`'s document number `page`.
  virtual void route_message(const Caller& caller, std::uint64_t page, std::string_view text) = 0;
  virtual bool is_deep_link(std::string_view url) const = 0;
  virtual void open_deep_link(const std::string& url) = 0;
  virtual Status open_external_url(std::string_view url) = 0;
  virtual void deliver_to(std::string_view label, std::string_view name, const Json& payload) = 0;
  virtual void deliver_to_all(std::string_view name, const Json& payload) = 0;
  virtual void page_loaded(const std::string& label) = 0;
  // The user's download folder; an error when the desktop has none.
  virtual Result<std::filesystem::path> download_folder() = 0;
};

class PageGlue final : public EngineClient {
 public:
  // `document_changed` runs when a new document replaces the shown one,
  // before anyone is told.
  PageGlue(PageShell& shell, WindowSpec spec, std::function<void()> document_changed = {});
  PageGlue(const PageGlue&) = delete;
  PageGlue& operator=(const PageGlue&) = delete;

  // Puts the page scripts into `view` and loads the window's address.
  void start(EngineView& view);

  const WindowSpec& spec() const { return spec_; }
  const std::string& label() const { return spec_.label; }
  // The address of the page that runs now: the engine's address moves as
  // soon as a navigation starts, while the old page's scripts still run, so
  // requests are judged by the address of the last committed page.
  const std::string& page_url() const { return committed_url_; }
  // The page is one of the embedded pages (the application's own origin).
  bool page_is_local() const { return is_app_page(committed_url_); }
  // Counts the documents the view has shown; answers go to the one that asked.
  std::uint64_t page_generation() const { return page_generation_; }
  // Runs a script in the embedded page: at once when one is shown, else at
  // the start of the first one.
  void eval_in_page(std::string_view script);

  // EngineClient
  Navigation navigation_requested(std::string_view url, bool new_window, bool user_gesture) override;
  void navigation_committed(std::string_view url) override;
  void page_loaded() override;
  void message_received(std::string_view text) override;
  Result<std::filesystem::path> download_target(std::string_view url, std::string_view suggested_name) override;
  void download_finished(std::string_view url, const std::filesystem::path& path, std::string error) override;

 private:
  PageShell& shell_;
  WindowSpec spec_;
  std::function<void()> document_changed_;
  EngineView* view_ = nullptr;
  std::string committed_url_;
  std::uint64_t page_generation_ = 0;
  bool local_page_started_ = false;
  std::vector<EngineView::ScriptId> once_scripts_;
};

// The answer to a request of the embedded pages' scheme: the file of the
// embedded front end, with the pages' content-security `policy`.
ResourceAnswer answer_app_request(const AssetStore& assets, const std::string& policy, std::string_view url);

// The address form of the asset protocol: its own scheme ("asset://localhost/")
// where the engine takes schemes of ours (WebKitGTK), its plain-HTTP form on
// the protocol's own host name ("http://asset.localhost/") where the engine
// only lets requests of its own schemes be answered (WebView2). The path
// follows, percent-encoded.
enum class AssetAddressForm { Scheme, Http };
#ifdef _WIN32
inline constexpr AssetAddressForm kAssetAddressForm = AssetAddressForm::Http;
#else
inline constexpr AssetAddressForm kAssetAddressForm = AssetAddressForm::Scheme;
#endif

// Requests of the asset protocol (local files for the page) are served to
// the embedded pages only, in the address form of `form`. Answers the
// requested path, percent-decoded and without its leading "/", or the 403
// text.
Result<std::string> asset_request_path(std::string_view url, const PageGlue* requester,
                                       AssetAddressForm form = kAssetAddressForm);

// The whole answer to an asset request, the file read at once (at most
// kMaxAssetBytes): for an engine that takes an answer's bytes in one piece.
// Blocking; the engine runs it off its main thread, `requester` judged
// before on the main thread (asset_request_path).
ResourceAnswer answer_asset_file(std::string_view path, const AppFolders& folders);

}  // namespace pelmora::shell
