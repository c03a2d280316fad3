/*
 * Drives the launcher's update commands. check_update fetches the update document itself and
 * answers a small result object when the document's version is newer. run_update takes the single
 * run slot in UpdaterState and builds an Updater from the state's settings plus the current
 * network limits. It then checks, downloads and installs, printing each step to stdout and sending
 * progress and errors as events. The slot is released on every return path when RunHold goes out
 * of scope.
 */
#include "update/update_run.hpp"

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "core/app_identity.hpp"
#include "core/user_agent.hpp"
#include "platform/http_client.hpp"
#include "platform/http_status.hpp"
#include "update/updater.hpp"
#include "update/version.hpp"

namespace pelmora::update {
namespace {

// Each message gets its own line and is flushed at once, so output appears as it happens even when
// stdout is a pipe.
template <class... Args>
void say(fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(format, std::forward<Args>(args)...);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The event sink's result is discarded, so a failed emit never stops an update.
void emit(const UpdateSetup& setup, const char* event, const std::string& text) {
  (void)setup.events.emit(event, Json(text));
}

// Unlike Updater::check, this request is not gated by secure_address and has a fixed 10-second
// timeout.
Result<Json> fetch_update_document(const UpdateSetup& setup) {
  platform::HttpRequest request;
  request.url = update_address(setup);
  request.user_agent = launcher_user_agent();
  request.timeout = std::chrono::seconds(10);
  request.limits = setup.network.stall;
  auto response = platform::http_send(request);
  if (!response) return fail(fmt::format("网络错误: {}", response.error()));
  if (response->status < 200 || response->status > 299)
    return fail(fmt::format("API 请求失败: {} {}", response->status,
                            platform::reason_phrase(response->status).value_or("<unknown status code>")));
  // The body is parsed without exceptions, so a malformed body comes back as a discarded value
  // instead of throwing.
  Json body = Json::parse(response->body, nullptr, false);
  if (body.is_discarded()) return fail("服务器的回答不是 JSON (error decoding response body)");
  return body;
}

// Holds the one update run for as long as it lives.
class RunHold {
 public:
  // try_begin runs in the initializer, so held_ records whether this object won the slot. Only a
  // winner calls end, so a refused second run never clears the first run's flag.
  explicit RunHold(UpdaterState& state) : state_(state), held_(state.try_begin()) {}
  ~RunHold() {
    if (held_) state_.end();
  }
  bool held() const { return held_; }

 private:
  UpdaterState& state_;
  bool held_;
};

}  // namespace

std::string update_address(const UpdateSetup& setup) { return setup.maker_api + "/updater/pmdkz"; }

Result<Json> check_update(const UpdateSetup& setup) {
  say("当前版本: {}", kAppVersion);
  auto document = fetch_update_document(setup);
  if (!document) {
    say("检查更新失败: {}", document.error());
    return std::move(document).take_error();
  }
  auto version = document->find("version");
  // A document without a string version answers null, the same as "no update", rather than an
  // error.
  if (!document->is_object() || version == document->end() || !version->is_string()) return Json(nullptr);
  const std::string latest = version->get<std::string>();
  say("服务器版本: {}", latest);
  // An equal or older server version also answers null.
  if (!is_older_version(kAppVersion, latest)) return Json(nullptr);
  auto notes = document->find("notes");
  Json result = Json::object();
  result["title"] = "发现新版本";
  result["latest"] = latest;
  result["msg"] = notes != document->end() && notes->is_string() ? notes->get<std::string>() : std::string();
  return result;
}

Status run_update(const UpdateSetup& setup) {
  RunHold hold(setup.state);
  if (!hold.held()) return fail("已有更新正在进行，请稍候");

  // The state's settings are copied, so the network limits read now apply to this run only and the
  // shared settings stay unchanged.
  UpdaterSettings settings = setup.state.settings;
  settings.network = setup.network;
  auto updater = Updater::create(update_address(setup), std::move(settings));
  if (!updater) return std::move(updater).take_error();
  auto release = updater->check();
  if (!release) return std::move(release).take_error();
  // Finding nothing newer is an error here, unlike in check_update.
  if (!*release) return fail("没有可用的更新");

  say("开始下载更新...");
  std::uint64_t received = 0;
  DownloadObserver observer;
  observer.on_piece = [&](std::uint64_t piece, std::optional<std::uint64_t> total) {
    // received sums the pieces. For example, pieces of 400 and 600 bytes out of a 2000-byte total
    // print 20.00% and then 50.00%.
    received += piece;
    if (total && *total > 0) {
      const double percent = static_cast<double>(received) / static_cast<double>(*total) * 100.0;
      say("下载进度: {:.2f}% ({} / {})", percent, received, *total);
      emit(setup, "update-progress", fmt::format("{:.1f}%", percent));
    } else {
      // Without a known total, only the piece size is printed and no progress event is sent.
      say("接收到 {} 字节", piece);
    }
  };
  observer.on_finished = [] { say("下载完成"); };
  auto package = updater->download(**release, observer);
  if (!package) {
    say("更新下载失败: {}", package.error());
    emit(setup, "update-error", fmt::format("更新下载失败: {}", package.error()));
    return std::move(package).take_error();
  }

  say("更新下载完成，准备安装");
  emit(setup, "update-status", "下载完成，准备安装...");
  // On Windows a successful install may end the process inside this call, so the lines after it
  // may not run there.
  if (auto installed = updater->install(*package); !installed) {
    say("更新安装失败: {}", installed.error());
    emit(setup, "update-error", fmt::format("更新安装失败: {}", installed.error()));
    return installed;
  }
  say("更新安装成功");
  emit(setup, "update-status", "更新安装成功，即将重启应用...");
  return {};
}

}  // namespace pelmora::update
