/*
 * Runs the tunnel client commands against the FrpcProcesses registry: start, status check, stop,
 * and a kill of every process with the client image. Starting reserves the id first, then checks
 * the configured program and environment and launches the process. It then attaches one reader to
 * each output stream, and only after that registers the instance under the reservation. Each
 * command returns its answer as Json or as a failed Result.
 */
#include "tunnels/run_commands.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "tunnels/client_launch.hpp"
#include "tunnels/client_path.hpp"
#include "tunnels/log_events.hpp"
#include "tunnels/output_reader.hpp"

namespace pelmora::tunnels {

Result<Json> start_frpc_instance(FrpcProcesses& processes, const ClientSetup& client, const StartRequest& request) {
  // The reservation is taken first and handed over only at the end, so every early return below
  // drops it without registering an instance.
  auto reservation = processes.reserve(request.id);
  if (!reservation) return std::move(reservation).take_error();

  auto config = client.config.load();
  if (!config) return std::move(config).take_error();
  auto program = client_program_path(client.app_dir.get(), config->frpc_filename);
  if (!program) return std::move(program).take_error();
  std::error_code unreadable;
  // An error while reading the file status counts the same as a missing file.
  auto file = std::filesystem::status(*program, unreadable);
  if (unreadable || !std::filesystem::exists(file)) return fail("frpc 程序不存在，请先下载");
  auto environment = client_environment();
  if (!environment) return std::move(environment).take_error();

  platform::LaunchSpec spec{*program, client_arguments(request.token, request.tunnel_id), **environment};
  // The command line goes to standard output and is flushed at once, so it is not held in the
  // buffer while the client runs.
  fmt::print("{}\n", printed_command_line(spec.program, spec.arguments));
  std::fflush(stdout);

  auto started = platform::start_process(spec);
  if (!started) return std::move(started).take_error();

  const std::string event = tunnel_log_event(request.id);
  // Both readers share one event name and one link. The pipes are moved out of `started`, so from
  // here on they belong to the reader threads.
  for (auto [pipe, stream] : {std::pair{&started->standard_output, OutputStream::Standard},
                              std::pair{&started->standard_error, OutputStream::Error}}) {
    auto reader = start_output_reader(processes.reader_link(), event, std::move(*pipe), stream);
    if (!reader) {
      // Without its reader the child would stall on a full pipe.
      (void)started->child.kill_tree();
      return fail(fmt::format("无法启动输出读取线程: {}", reader.error()));
    }
  }

  // The pid is read before the child is moved into the instance.
  std::uint32_t pid = started->child.pid();
  processes.register_instance(std::move(*reservation),
                              FrpcInstance{std::move(started->child), request.name, request.remote, pid});
  return Json("启动成功");
}

Result<Json> check_frpc_status(FrpcProcesses& processes, const std::string& id) {
  using Check = FrpcProcesses::Check;
  // A client that ended by itself leaves the registry (and so the tray).
  return Json(processes.check_running(id) == Check::Running);
}

Result<Json> stop_frpc_instance(FrpcProcesses& processes, const std::string& id) {
  auto stopped = processes.stop(id);
  if (!stopped) return std::move(stopped).take_error();
  if (!*stopped) return fail("进程不存在");
  return Json(nullptr);
}

Result<Json> kill_all_processes(FrpcProcesses& processes) {
  // Unlike stop, this kills by image name, so it also reaches unregistered processes and leaves
  // the registry as it is.
  auto killed = platform::kill_by_image(processes.client_image_name());
  if (!killed) return fail(fmt::format("终止进程失败: {}", killed.error()));
  return Json(nullptr);
}

}  // namespace pelmora::tunnels
