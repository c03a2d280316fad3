/*
 * Finds out which client is installed and what version it reports. When the settings record no
 * file name, detect_frpc_version saves the default name and does not run anything. Otherwise it
 * runs the program with "-v" through run_version, stores a version it finds back into the
 * settings, and sends readable output as a log event. get_frpc_version only reads the stored
 * version. check_and_download tells the interface through a need_download event when the
 * configured program is absent.
 */
#include "tunnels/version_probe.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "core/environment.hpp"
#include "core/json.hpp"
#include "core/utf8.hpp"
#include "platform/process.hpp"
#include "tunnels/client_name.hpp"
#include "tunnels/client_path.hpp"
#include "tunnels/log_events.hpp"
#include "tunnels/version_output.hpp"

namespace pelmora::tunnels {
namespace fs = std::filesystem;
namespace {

bool file_exists(const fs::path& path) {
  std::error_code ec;
  // An error while reading the status counts as an absent file.
  return fs::exists(fs::status(path, ec)) && !ec;
}

// The outcome of one `frpc -v` run: the version text, and the decoded
// output when the client printed a readable one.
struct RunOutcome {
  std::string version;
  std::optional<std::string> output;
  // True only when a version word was found, and it decides whether the settings are updated.
  bool found = false;
};

RunOutcome run_version(const fs::path& program, const ProbeOptions& options) {
  platform::LaunchSpec spec{program, {"-v"}, environment::snapshot()};
  auto run = platform::run_program(spec, options.timeout);
  // In each failure case the message goes into `version` instead of failing, and `output` is left
  // empty so nothing is logged.
  if (!run) return {fmt::format("错误: 无法启动客户端: {}", run.error()), std::nullopt, false};
  if (run->timed_out)
    return {fmt::format("等待输出错误: 客户端在 {} ms 内没有结束", options.timeout.count()), std::nullopt, false};
  // Standard error is decoded lossily, so this message can always be built.
  if (run->exit_code != 0) return {fmt::format("获取版本错误: {}", utf8::lossy(run->standard_error)), std::nullopt, false};
  if (auto bad = utf8::first_invalid(run->standard_output))
    return {fmt::format("解析输出错误: 输出不是有效的 UTF-8 (invalid utf-8 sequence from index {})", *bad),
            std::nullopt, false};
  auto version = version_from_output(run->standard_output);
  // Readable output without any word is still logged, but the settings are not updated.
  if (!version) return {"未知版本", run->standard_output, false};
  return {*version, run->standard_output, true};
}

}  // namespace

std::string to_json_text(const FrpcCliVersion& record) {
  Json json{{"filename", record.filename}, {"path", record.path}, {"version", record.version}};
  try {
    // dump throws on text that is not valid UTF-8, and the record then comes out as an empty
    // object.
    return json.dump();
  } catch (const Json::exception&) {
    return "{}";
  }
}

Result<FrpcCliVersion> detect_frpc_version(const ClientSetup& client, const ProbeOptions& options) {
  const fs::path dir = client.app_dir.get();
  auto config = client.config.load();
  if (!config) return std::move(config).take_error();

  if (!config->frpc_filename) {
    const std::string name(kDefaultClientFileName);
    // The name is checked again on the latest settings inside the update, so a name written since
    // the load is not overwritten.
    auto saved = client.config.update([&](settings::Config& latest) -> Status {
      if (!latest.frpc_filename) latest.frpc_filename = name;
      return {};
    });
    if (!saved) return fail(fmt::format("无法保存配置: {}", saved.error()));
    // With no recorded name, the default is saved and returned with an unknown version, and the
    // program is not run.
    return FrpcCliVersion{name, utf8::lossy((dir / name).string()), "未知"};
  }

  const std::string filename = *config->frpc_filename;
  FrpcCliVersion record{filename, utf8::lossy((dir / filename).string()), "未知"};
  // A recorded name that would lead outside the data directory is never run.
  auto program = client_program_path(dir, filename);
  // A path refused by client_program_path or a missing program gives the record with an unknown
  // version, not an error.
  if (!program || !file_exists(*program)) return record;

  RunOutcome outcome = run_version(*program, options);
  record.version = outcome.version;
  if (outcome.found) {
    auto saved = client.config.update([&](settings::Config& latest) -> Status {
      latest.frpc_version = outcome.version;
      return {};
    });
    if (!saved) return std::move(saved).take_error();
  }
  // Output is logged whenever it was valid UTF-8, even when no version word was found.
  if (outcome.output) {
    if (auto s = emit_message(client.events, "log", fmt::format("检测到本地版本:{}", *outcome.output)); !s)
      return std::move(s).take_error();
  }
  return record;
}

Result<std::string> get_frpc_version(const ClientSetup& client) {
  auto config = client.config.load();
  if (!config) return std::move(config).take_error();
  return config->frpc_version.value_or("");
}

Result<std::string> check_and_download(const ClientSetup& client) {
  const fs::path dir = client.app_dir.get();
  auto config = client.config.load();
  if (!config) return std::move(config).take_error();
  // An empty recorded name counts as no name at all.
  const bool named = config->frpc_filename && !config->frpc_filename->empty();
  if (named) {
    auto program = client_program_path(dir, config->frpc_filename);
    if (program && file_exists(*program)) return std::string("frpc 已存在");
  }
  // The log line goes out only for a missing or empty name. A named program that is absent gets
  // just the need_download event.
  if (!named) {
    if (auto s = emit_message(client.events, "log", "frpc 文件名为空"); !s) return std::move(s).take_error();
  }
  if (auto s = client.events.emit("need_download", Json(true)); !s) return std::move(s).take_error();
  return std::string("需要下载 frpc");
}

}  // namespace pelmora::tunnels
