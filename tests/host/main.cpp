// The end-to-end test host: the launcher's native core behind the headless
// shell, serving the built page and the page's native interface over HTTP on
// 127.0.0.1, and playing the outside web services from fixtures (every
// outside address of the page and of the core is this host's own). It
// prints its address and token, then one "CALL <json>" line per command the
// page sends, and "EXIT <code>" when the page quits the launcher.
//
//   --dist DIR          the built page
//   --fixtures PATH     a fixture file, or a folder of them (see FakeService)
//   --data-dir DIR      the application data directory; the shell's other
//                       application folders are made beside it
//   --client-name NAME  the client image that kill_all_processes ends
//   --autostart         started as by autostart: the ready step marks the
//                       first page load
//   --start-link URL    started with a link (the deep link's current URL)
//
// The page's requests (POST /__bridge/invoke, /__bridge/invoke-batch,
// /__bridge/emit) go through the shell's bridge, its access check and its
// guard against answers to pages that are gone: each names its window in
// "X-Pelmora-Window" (else "main") and the document it comes from in
// "X-Pelmora-Page" (else the one shown now); its Origin says which page sent
// it. Each navigation of the browser to the page is a new document of
// window main.
//
// On Windows it works in a user registry key of its own (printed as
// "REGISTRY <key>"), removed when it ends. POST /__test/quit ends it as
// the end of a test: with the tunnel clients it started.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/launcher_state.hpp"
#include "app/startup.hpp"
#include "fake_service.hpp"
#include "headless/headless_shell.hpp"
#include "http_server.hpp"
#include "page_script.hpp"
#include "plugin_stubs.hpp"
#include "user_registry.hpp"

namespace fs = std::filesystem;
using pelmora::Json;
using namespace pelmora::test_host;

namespace {

std::string random_token() {
  std::random_device device;
  std::string token;
  for (int i = 0; i < 4; ++i) token += fmt::format("{:08x}", device());
  return token;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string content_type(const fs::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}

HttpResponse json_answer(const Json& value, int status = 200) {
  return {status, {{"Content-Type", "application/json"}}, dump(value)};
}

// The open event streams of the page.
class EventStreams {
 public:
  void add(std::shared_ptr<StreamWriter> writer) {
    std::lock_guard<std::mutex> held(mutex_);
    writers_.push_back(std::move(writer));
  }
  void broadcast(const std::string& name, const Json& payload) {
    const std::string frame = "data: " + dump(Json{{"event", name}, {"payload", payload}}) + "\n\n";
    std::lock_guard<std::mutex> held(mutex_);
    std::erase_if(writers_, [&](const auto& writer) { return !writer->send(frame); });
  }
  std::size_t count() {
    std::lock_guard<std::mutex> held(mutex_);
    return writers_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<StreamWriter>> writers_;
};

struct Options {
  fs::path dist;
  fs::path fixtures;
  fs::path data_dir;
  std::string client_name;  // the client image that kill_all_processes ends
  bool autostart = false;
  std::optional<std::string> start_link;
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--autostart") {
      options.autostart = true;
      continue;
    }
    if (i + 1 >= argc) break;
    const char* value = argv[++i];
    if (name == "--dist") options.dist = value;
    else if (name == "--fixtures") options.fixtures = value;
    else if (name == "--data-dir") options.data_dir = value;
    else if (name == "--client-name") options.client_name = value;
    else if (name == "--start-link") options.start_link = value;
  }
  return options;
}

// The shell's application folders: the data directory as given, the others
// beside it, each under the identifier (its folder name).
pelmora::shell::AppFolders folders_beside(const fs::path& data_dir) {
  const fs::path root = data_dir.parent_path();
  const fs::path id = data_dir.filename();
  return {root / "config" / id, root / "roaming" / id, data_dir, root / "cache" / id, root / "log" / id};
}

bool is_service_path(const std::string& path) {
  for (const char* prefix : {"/frp/", "/updater/", "/commonQuery/", "/oauth2/", "/tolvAccess/", "/fastlogin", "/avatar/"})
    if (path.rfind(prefix, 0) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pelmora::app;
  const Options options = parse_options(argc, argv);
  if (options.dist.empty()) {
    fmt::print(stderr,
               "usage: {} --dist DIR [--fixtures FILE|DIR] [--data-dir DIR] [--client-name NAME] [--autostart] "
               "[--start-link URL]\n",
               argv[0]);
    return 2;
  }
  const std::string token = random_token();
  fs::path data_dir = options.data_dir;
  if (data_dir.empty()) {
    // A new folder of its own: creating one that exists fails.
    const fs::path root = fs::temp_directory_path() / ("pelmora-host-" + random_token());
    std::error_code ec;
    if (!fs::create_directory(root, ec)) return 2;
    data_dir = root / "com.pm-dkz.app";
  }

  const std::string registry_key = use_own_user_key(token);
  std::atomic<bool> ended_by_test{false};
  HeadlessShell shell;
  std::vector<std::string> arguments{argv[0]};
  if (options.autostart) arguments.push_back("--autostart");
  if (options.start_link) arguments.push_back(*options.start_link);
  LauncherState core(shell, arguments);
  // Ending clients by image name reaches every process of that name on the
  // machine: tests give theirs a name of their own.
  if (!options.client_name.empty()) core.frpc_processes().set_client_image_name(options.client_name);
  FakeService service;
  if (!options.fixtures.empty())
    if (auto loaded = service.load_from(options.fixtures); !loaded) {
      fmt::print(stderr, "{}\n", loaded.error());
      return 2;
    }

  Dispatcher dispatcher(core.tasks(), launcher_commands(core));

  EventStreams streams;
  shell.set_event_sink([&streams](const HeadlessShell::Event& event) { streams.broadcast(event.name, event.payload); });

  std::mutex calls_mutex;
  Json calls = Json::array();
  auto record = [&](const std::string& cmd, const Json& args) {
    Json call{{"cmd", cmd}, {"args", args}};
    std::lock_guard<std::mutex> held(calls_mutex);
    calls.push_back(call);
    fmt::print("CALL {}\n", dump(call));
    std::fflush(stdout);
  };

  // Set once the server has its port.
  std::unique_ptr<PluginStubs> plugins;

  // A request of the page, through the shell's bridge; waits for its answer.
  auto ask = [&](const HttpRequest& request, Json body) -> HttpResponse {
    pelmora::shell::HttpPageRequest asked;
    if (auto window = request.header("x-pelmora-window"); !window.empty()) asked.window = window;
    if (auto origin = request.header("origin"); !origin.empty()) asked.origin = origin;
    if (auto page = request.header("x-pelmora-page"); !page.empty())
      asked.page = std::strtoull(page.c_str(), nullptr, 10);
    asked.body = std::move(body);
    auto promise = std::make_shared<std::promise<pelmora::shell::HttpPageAnswer>>();
    auto answer = promise->get_future();
    plugins->receive(std::move(asked),
                     [promise](pelmora::shell::HttpPageAnswer answer) { promise->set_value(std::move(answer)); });
    const auto got = answer.get();
    return json_answer(got.body, got.status);
  };

  // What the ready step ran in the main window reaches the first page load.
  std::mutex ready_mutex;
  std::string ready_scripts;
  auto serve_file = [&](const HttpRequest& request) -> HttpResponse {
    if (request.path.find("..") != std::string::npos) return {403, {}, "forbidden"};
    fs::path file = options.dist / request.path.substr(1);
    std::error_code ec;
    if (request.path == "/" || !fs::is_regular_file(file, ec)) file = options.dist / "index.html";
    std::string body = read_file(file);
    if (file.filename() == "index.html") {
      auto head = body.find("<head>");
      // A navigation of the browser's page is a new document of window main.
      const std::uint64_t document =
          request.header("sec-fetch-dest") == "document" ? plugins->new_document("main") : plugins->document_of("main");
      std::string scripts = "<script>" + page_script(token, document) + "</script>";
      {
        std::lock_guard<std::mutex> held(ready_mutex);
        if (!ready_scripts.empty()) scripts += "<script>" + std::exchange(ready_scripts, std::string()) + "</script>";
      }
      if (head != std::string::npos) body.insert(head + 6, scripts);
    }
    return {200, {{"Content-Type", content_type(file)}, {"Cache-Control", "no-store"}}, body};
  };

  auto authorised = [&token](const HttpRequest& request) {
    return request.header("x-pelmora-token") == token || request.query_value("token") == token;
  };

  auto handle = [&](const HttpRequest& request) -> HttpResponse {
    if (request.path.rfind("/__", 0) == 0) {
      if (!authorised(request)) return {403, {}, "forbidden"};
      Json body = request.body.empty() ? Json::object() : Json::parse(request.body, nullptr, false);
      if (body.is_discarded()) return {400, {}, "bad json"};
      if (request.path == "/__bridge/invoke") {
        if (body.is_object()) record(body.value("cmd", std::string()), body.value("args", Json::object()));
        return ask(request, body);
      }
      // Many requests in one: {"batch": [{cmd, args}, ...]} -> {"ok": [[ok,
      // value], ...]}, each checked and run as if it came alone.
      if (request.path == "/__bridge/invoke-batch") {
        if (body.is_object() && body.contains("batch") && body["batch"].is_array())
          for (const Json& call : body["batch"])
            if (call.is_object()) record(call.value("cmd", std::string()), call.value("args", Json::object()));
        return ask(request, body);
      }
      if (request.path == "/__bridge/emit")
        return ask(request,
                   Json{{"cmd", "plugin:event|emit"},
                        {"args",
                         {{"event", body.value("event", std::string())}, {"payload", body.value("payload", Json())}}}});
      if (request.path == "/__test/emit") {
        auto status = core.events().emit(body.value("event", std::string()), body.value("payload", Json()));
        return json_answer(status ? Json{{"ok", nullptr}} : Json{{"error", status.error()}});
      }
      if (request.path == "/__test/fixture") {
        service.set(body.value("path", std::string()), body.value("fixture", Json::object()));
        return json_answer(Json{{"ok", nullptr}});
      }
      if (request.path == "/__test/release") {
        service.release(body.value("path", std::string()));
        return json_answer(Json{{"ok", nullptr}});
      }
      if (request.path == "/__test/quit") {
        ended_by_test = true;
        shell.request_exit(0);
        return json_answer(Json{{"ok", nullptr}});
      }
      if (request.path == "/__test/commands") return json_answer(dispatcher.commands().describe());
      if (request.path == "/__test/calls") {
        std::lock_guard<std::mutex> held(calls_mutex);
        return json_answer(calls);
      }
      if (request.path == "/__test/state") {
        Json state = plugins->state();
        state["streams"] = streams.count();
        return json_answer(state);
      }
      if (request.path == "/__test/navigate" || request.path == "/__test/close-window") {
        const std::string label = body.value("label", std::string());
        auto status = request.path == "/__test/navigate" ? plugins->navigate(label, body.value("url", std::string()))
                                                         : plugins->close_by_user(label);
        return json_answer(status ? Json{{"ok", nullptr}} : Json{{"error", status.error()}});
      }
      if (request.path == "/__test/dialog") {
        plugins->set_dialog_answer(body.value("kind", std::string()), body.value("answer", Json()));
        return json_answer(Json{{"ok", nullptr}});
      }
      return {404, {}, "not found"};
    }
    // Any address can have a fixture; the service's own paths answer 404
    // without one, every other path serves the page's files.
    if (service.find(request.path, request.query) || is_service_path(request.path)) return service.respond(request);
    if (request.method != "GET") return {405, {}, "method not allowed"};
    return serve_file(request);
  };

  HttpServer server(
      handle,
      [&](const HttpRequest& request, std::shared_ptr<StreamWriter> writer) {
        if (!authorised(request)) {
          writer->send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          return;
        }
        if (!writer->send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n\r\n: open\n\n"))
          return;
        streams.add(writer);
        while (writer->send(": ping\n\n")) std::this_thread::sleep_for(std::chrono::seconds(5));
      },
      [](const HttpRequest& request) { return request.path == "/__bridge/events"; });

  const std::uint16_t port = server.start();
  if (port == 0) {
    fmt::print(stderr, "cannot listen on 127.0.0.1\n");
    return 2;
  }
  const std::string base = fmt::format("http://127.0.0.1:{}", port);
  auto commands = [&dispatcher](std::string_view name, const Json& args, Reply reply) {
    return dispatcher.dispatch(name, args, std::move(reply));
  };
  auto emit = [&core](std::string_view name, const Json& payload) { return core.events().emit(name, payload); };
  plugins = std::make_unique<PluginStubs>(
      PluginStubs::Settings{folders_beside(data_dir), base, options.start_link, commands,
                            [&shell](std::function<void()> task) { shell.post_to_main(std::move(task)); }, emit},
      service, [&streams](const std::string& name, const Json& payload) { streams.broadcast(name, payload); },
      [&shell](int code) { shell.request_exit(code); });
  auto& endpoints = core.endpoints();
  endpoints.service_api = endpoints.dev_api = endpoints.auth_service = endpoints.web_console = base;
  endpoints.identity_assets = endpoints.maker_api = endpoints.code_hosting_api = base;
  endpoints.search_site = endpoints.public_dns = base;


  shell.post_to_main([&] {
    if (auto status = app_setup(core, &data_dir); !status) {
      fmt::print(stderr, "Failed to setup app: {}\n", status.error());
      std::fflush(stderr);
      std::_Exit(kExitStartupFailed);
    }
    on_app_ready(core);
    {
      std::lock_guard<std::mutex> held(ready_mutex);
      for (const auto& script : shell.scripts()) ready_scripts += script + ";\n";
    }
    if (!registry_key.empty()) fmt::print("REGISTRY {}\n", registry_key);
    fmt::print("URL {}/\nTOKEN {}\nDATA {}\n", base, token, data_dir.string());
    std::fflush(stdout);
  });
  const int code = shell.run();
  // A quit from the page leaves tunnels running, as the launcher does; a
  // test that ends takes its clients with it.
  if (ended_by_test) (void)core.frpc_processes().stop_all();
  remove_own_user_key();
  fmt::print("EXIT {}\n", code);
  std::fflush(stdout);
  // Connection threads may still be running; end without unwinding them.
  std::_Exit(code);
}
