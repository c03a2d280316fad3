/*
 * Tests the Bridge, which reads JSON messages from pages, checks each command against the caller's
 * grants, runs launcher commands through a callback and plugin commands through a PluginTable, and
 * answers through the backend. FakeBackend stands in for the windowing side. Its pages map a label
 * to a document generation, its answers collect resolve calls, and tasks posted to the main thread
 * wait in a queue until run_posted drains it. An answer reaches only the document generation that
 * asked. Batches are checked request by request and answered once, in order, after their slowest
 * reply.
 */
#include "shell/logic/bridge.hpp"

#include <deque>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace pelmora::shell {
namespace {

// A backend without windows: pages are labels with a document count, tasks
// posted to the main thread wait until the test runs them.
class FakeBackend final : public BridgeBackend {
 public:
  // One resolve call as the bridge made it.
  struct Answer {
    std::string label;
    std::uint64_t id;
    bool ok;
    Json value;
  };

  explicit FakeBackend(AppFolders folders = {}) : folders_(std::move(folders)) {}

  // Maps each window label to the generation of the document it shows; std::less<> lets find take
  // a string_view. A missing label means the window is gone.
  std::map<std::string, std::uint64_t, std::less<>> pages{{"main", 1}};
  std::vector<Answer> answers;
  std::vector<std::pair<std::string, Json>> emitted;
  std::vector<int> exits;

  void run_posted() {
    // Tasks posted while draining are run too, because the loop checks the queue again each round.
    while (!posted_.empty()) {
      auto task = std::move(posted_.front());
      posted_.pop_front();
      task();
    }
  }

  const AppFolders& folders() const override { return folders_; }
  TaskPool& tasks() override { return tasks_; }
  Status emit_event(std::string_view name, const Json& payload) override {
    emitted.emplace_back(std::string(name), payload);
    return {};
  }
  void deliver_to(std::string_view, std::string_view, const Json&) override {}
  // Listener ids start at 1, which is what the first listen answers.
  std::uint64_t next_listener_id() override { return ++listeners_; }
  std::optional<std::vector<std::string>> current_deep_link() const override { return std::nullopt; }
  bool url_scheme_registered() override { return true; }
  Status register_url_scheme() override { return {}; }
  void request_exit(int code) override { exits.push_back(code); }
  Status open_external_url(std::string_view) override { return {}; }
  std::optional<std::string> user_folder(std::string_view) override { return std::nullopt; }
  std::string shell_version() const override { return "fake"; }
  void post_to_main(std::function<void()> task) override { posted_.push_back(std::move(task)); }
  // The tests below show that answers are dropped when this generation is missing or differs from
  // that of the asking document.
  std::optional<std::uint64_t> page_generation(std::string_view label) override {
    auto it = pages.find(label);
    if (it == pages.end()) return std::nullopt;
    return it->second;
  }
  void resolve(std::string_view label, std::uint64_t id, bool ok, const Json& value) override {
    answers.push_back({std::string(label), id, ok, value});
  }

 private:
  AppFolders folders_;
  TaskPool tasks_{2};
  std::deque<std::function<void()>> posted_;
  std::uint64_t listeners_ = 0;
};

const Caller kMain{"main", "app://localhost/index.html", true};

// Builds the text of a single request message.
std::string request(std::uint64_t id, const std::string& cmd, Json args = Json::object()) {
  return Json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump();
}

struct BridgeFixture : ::testing::Test {
  FakeBackend backend;
  // The args of every launcher call, as JSON text.
  std::vector<std::string> launcher_calls;
  PluginTable plugins() {
    PluginTable table;
    add_neutral_plugins(table);
    // Answers whether the caller is the main window, so a true answer shows the caller was passed
    // through.
    table.add("plugin:window|is_maximized", [](PluginCall& call) { call.ok(call.caller.window == "main"); });
    // Reads label as an int. With the string "x" the tests send, this fails and the bridge answers
    // an invalid-args error.
    table.add("plugin:window|show", [](PluginCall& call) { call.args.at("label").get<int>(); });
    return table;
  }
  // Declared after backend and launcher_calls so both exist when the bridge is built. The launcher
  // handles only get_app_version and returns false for every other name, which the bridge reports
  // as not found.
  Bridge bridge{backend,
                [this](std::string_view name, const Json& args, app::Reply reply) {
                  if (name != "get_app_version") return false;
                  launcher_calls.push_back(args.dump());
                  reply(Json("0.0.1"));
                  return true;
                },
                plugins()};

  // Drains the posted tasks and expects exactly one answer. It returns that answer, or a default
  // one when none came, and clears the list for the next step.
  FakeBackend::Answer only_answer() {
    backend.run_posted();
    EXPECT_EQ(backend.answers.size(), 1u);
    auto answer = backend.answers.empty() ? FakeBackend::Answer{} : backend.answers.front();
    backend.answers.clear();
    return answer;
  }
};

TEST(BridgeRequest, ReadsOnlyWellFormedRequests) {
  // args may be left out, and then reads as an empty object.
  auto read = read_bridge_request(R"({"id": 7, "cmd": "get_app_version"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, 7u);
  EXPECT_EQ(read->cmd, "get_app_version");
  EXPECT_EQ(read->args, Json::object());
  // The id must be a non-negative integer and cmd a string, and both are required.
  for (const char* text : {"", "not json", "[]", R"({"cmd": "x"})", R"({"id": -1, "cmd": "x"})",
                           R"({"id": 1.5, "cmd": "x"})", R"({"id": "1", "cmd": "x"})", R"({"id": 1})",
                           R"({"id": 1, "cmd": 3})"})
    EXPECT_FALSE(read_bridge_request(text)) << text;
}

TEST_F(BridgeFixture, MalformedMessagesGoUnanswered) {
  // A message without an id and one that is not JSON get no answer at all.
  bridge.on_message(kMain, 1, "{\"cmd\": \"get_app_version\"}");
  bridge.on_message(kMain, 1, "garbage");
  backend.run_posted();
  EXPECT_TRUE(backend.answers.empty());
  EXPECT_TRUE(launcher_calls.empty());
}

TEST_F(BridgeFixture, LauncherCommandsServeTheMainWindowsEmbeddedPageOnly) {
  bridge.on_message(kMain, 1, request(3, "get_app_version", Json{{"x", 1}}));
  auto answer = only_answer();
  EXPECT_EQ(answer.label, "main");
  EXPECT_EQ(answer.id, 3u);
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, "0.0.1");
  EXPECT_EQ(launcher_calls, std::vector<std::string>{R"({"x":1})"});

  // The refused window needs a page entry, or its refusal could not be delivered.
  backend.pages["oauth-login"] = 1;
  const Caller refused[] = {Caller{"oauth-login", "app://localhost/index.html", true},
                            Caller{"main", "https://www.example.com/", false}};
  for (const auto& caller : refused) {
    bridge.on_message(caller, 1, request(4, "get_app_version"));
    answer = only_answer();
    EXPECT_EQ(answer.label, caller.window);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "Command get_app_version not allowed by ACL");
  }
  EXPECT_EQ(launcher_calls.size(), 1u);

  // A granted caller naming a command that neither the launcher nor the plugin table handles gets
  // "not found".
  bridge.on_message(kMain, 1, request(5, "no_such_command"));
  answer = only_answer();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "Command no_such_command not found");
}

TEST_F(BridgeFixture, PluginCommandsGoThroughTheGrantTable) {
  struct Case {
    Caller caller;
    std::string cmd;
    bool ok;
    Json value;
  } cases[] = {
      {kMain, "plugin:window|is_maximized", true, true},
      {kMain, "plugin:app|identifier", true, std::string(manifest::identity().identifier)},
      // Granted, but this table has no handler.
      {kMain, "plugin:window|minimize", false, "Command plugin:window|minimize not found"},
      {kMain, "plugin:window|destroy", false, "Command plugin:window|destroy not allowed by ACL"},
      {Caller{"main", "https://www.example.com/", false}, "plugin:window|is_maximized", false,
       "Command plugin:window|is_maximized not allowed by ACL"},
      {Caller{"settings", "app://localhost/index.html", true}, "plugin:event|emit", false,
       "Command plugin:event|emit not allowed by ACL"},
      // A value of the wrong type deep in the arguments.
      {kMain, "plugin:window|show", false, nullptr},
  };
  for (const auto& c : cases) {
    // Gives each case's window a page so its answer is delivered.
    backend.pages[c.caller.window] = 1;
    bridge.on_message(c.caller, 1, request(9, c.cmd, Json{{"label", "x"}}));
    auto answer = only_answer();
    EXPECT_EQ(answer.ok, c.ok) << c.cmd;
    // A null expected value stands for the invalid-args case, where only the start of the message
    // is checked.
    if (!c.value.is_null()) EXPECT_EQ(answer.value, c.value) << c.cmd;
    else EXPECT_TRUE(answer.value.get<std::string>().starts_with("invalid args for command `plugin:window|show`: "))
        << answer.value;
  }
}

TEST_F(BridgeFixture, AnswersGoOnlyToThePageThatAsked) {
  // Asked by document 1, answered after the window showed document 2.
  bridge.on_message(kMain, 1, request(1, "plugin:event|emit", Json{{"event", "tunnel-event"}, {"payload", 5}}));
  // The document changes before the posted answer runs, so the answer is dropped.
  backend.pages["main"] = 2;
  backend.run_posted();
  EXPECT_TRUE(backend.answers.empty());
  EXPECT_EQ(backend.emitted.size(), 1u) << "the command itself still ran";

  // Asked by a window that is gone by the time of the answer.
  bridge.on_message(kMain, 2, request(2, "get_app_version"));
  backend.pages.erase("main");
  backend.run_posted();
  EXPECT_TRUE(backend.answers.empty());

  // Answered on the main thread, not from the caller's stack.
  backend.pages["main"] = 3;
  bridge.on_message(kMain, 3, request(3, "get_app_version"));
  // on_message delivers nothing by itself; the answer appears only after the posted task runs.
  EXPECT_TRUE(backend.answers.empty());
  EXPECT_EQ(only_answer().id, 3u);
}

TEST_F(BridgeFixture, NeutralPluginsServeWithoutAWindow) {
  struct Case {
    std::string cmd;
    Json args;
    bool ok;
    Json value;
  } cases[] = {
      {"plugin:event|listen", {{"event", "frpc-log-1"}}, true, 1},
      {"plugin:event|listen", {{"event", "bad name!"}}, false, nullptr},
      {"plugin:event|listen", Json::object(), false,
       "invalid args `event` for command `plugin:event|listen`: missing or of the wrong type"},
#ifdef _WIN32
      {"plugin:path|join", {{"paths", {"/a", "b/../c"}}}, true, "\\a\\c"},  // the system's own separator
#else
      {"plugin:path|join", {{"paths", {"/a", "b/../c"}}}, true, "/a/c"},
#endif
      {"plugin:path|join", {{"paths", {"/a", 3}}}, false,
       "invalid args `paths` for command `plugin:path|join`: missing or of the wrong type"},
      {"plugin:path|extname", {{"path", "/x/log.txt"}}, true, "txt"},
      {"plugin:path|resolve_directory", {{"directory", "Nowhere"}}, false, "unknown path: Nowhere"},
      {"plugin:fs|exists", {{"path", "/etc/passwd"}}, false, "forbidden path: /etc/passwd"},
      {"plugin:process|exit", {{"code", 3}}, true, nullptr},
  };
  // Each request uses id 1, and only_answer clears the answers between cases. The fixture
  // backend's AppFolders is empty, so the fs scope refuses every path.
  for (const auto& c : cases) {
    bridge.on_message(kMain, 1, request(1, c.cmd, c.args));
    auto answer = only_answer();
    EXPECT_EQ(answer.ok, c.ok) << c.cmd << " " << c.args;
    // Values are compared for every success, including exit's null, and wherever a text is given;
    // the bad event name's error text is not checked.
    if (!c.value.is_null() || c.ok) EXPECT_EQ(answer.value, c.value) << c.cmd << " " << c.args;
  }
  // process exit passes its code on to request_exit.
  EXPECT_EQ(backend.exits, std::vector<int>{3});
}

#ifndef _WIN32  // symbolic links need a privilege there
// "清除背景" and the like remove what the page names: a symbolic link there
// goes itself, and a recursive remove never follows a link out.
TEST(FsPlugin, RemovesLinksNotWhatTheyPointTo) {
  namespace fs = std::filesystem;
  testing::TempDir temp;
  const fs::path data = temp.path() / "data", outside = temp.path() / "outside";
  AppFolders folders;
  // All five folders are the same data directory, so every path below it is in scope.
  folders.config = folders.data = folders.local_data = folders.cache = folders.log = data;
  FakeBackend backend(folders);
  PluginTable table;
  add_neutral_plugins(table);
  // The launcher callback handles nothing, so only the neutral plugins answer.
  Bridge bridge{backend, [](std::string_view, const Json&, app::Reply) { return false; }, std::move(table)};
  auto remove = [&](const fs::path& path, bool recursive) {
    bridge.on_message(
        kMain, 1, request(1, "plugin:fs|remove", {{"path", path.string()}, {"options", {{"recursive", recursive}}}}));
    backend.run_posted();
    EXPECT_EQ(backend.answers.size(), 1u);
    const bool ok = !backend.answers.empty() && backend.answers.front().ok;
    backend.answers.clear();
    return ok;
  };
  auto plant = [&] {
    // Rebuilds the layout before every case, because each removal destroys part of it. bg.png
    // links to a file in data, all links to data itself, and away links to a folder outside.
    fs::remove_all(data);
    fs::remove_all(outside);
    testing::write_file(data / "config.json", "{}");
    testing::write_file(data / "backgrounds" / "keep.png", "png");
    testing::write_file(outside / "precious.txt", "x");
    fs::create_symlink(data / "config.json", data / "backgrounds" / "bg.png");
    fs::create_symlink(data, data / "backgrounds" / "all");
    fs::create_symlink(outside, data / "backgrounds" / "away");
  };
  struct Case {
    const char* name;
    bool recursive;
  } cases[] = {{"bg.png", false}, {"bg.png", true}, {"all", false}, {"all", true}, {"away", true}};
  for (const auto& c : cases) {
    plant();
    EXPECT_TRUE(remove(data / "backgrounds" / c.name, c.recursive)) << c.name;
    // symlink_status looks at the link itself, so a link left dangling would still count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "backgrounds" / c.name))) << c.name;
    EXPECT_TRUE(fs::exists(data / "config.json")) << c.name;
    EXPECT_TRUE(fs::exists(data / "backgrounds" / "keep.png")) << c.name;
    EXPECT_TRUE(fs::exists(outside / "precious.txt")) << c.name;
  }
  // A folder with links in it goes with the links, not with their targets.
  plant();
  EXPECT_TRUE(remove(data / "backgrounds", true));
  EXPECT_FALSE(fs::exists(data / "backgrounds"));
  EXPECT_TRUE(fs::exists(data / "config.json"));
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));
  // The scope still holds for the entry, and a missing file is an error.
  EXPECT_FALSE(remove(outside / "precious.txt", false));
  EXPECT_FALSE(remove(data / "nothing.png", false));
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));
}
#endif

// Builds a batch message: one id for the whole batch and a list of commands with their args.
std::string batch(std::uint64_t id, const std::vector<std::pair<std::string, Json>>& calls) {
  Json list = Json::array();
  for (const auto& [cmd, args] : calls) list.push_back(Json{{"cmd", cmd}, {"args", args}});
  return Json{{"id", id}, {"batch", std::move(list)}}.dump();
}

TEST(BridgeBatchMessage, ReadsOnlyWellFormedBatches) {
  auto read = read_bridge_batch(R"({"id": 4, "batch": [{"cmd": "a"}, {"cmd": "b", "args": {"x": 1}}]})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, 4u);
  ASSERT_EQ(read->requests.size(), 2u);
  EXPECT_EQ(read->requests[0].cmd, "a");
  EXPECT_EQ(read->requests[0].args, Json::object());
  // Requests in a batch are numbered by their place in the list, so the second gets id 1.
  EXPECT_EQ(read->requests[1].id, 1u);
  EXPECT_EQ(read->requests[1].args, (Json{{"x", 1}}));
  EXPECT_TRUE(read_bridge_batch(R"({"id": 4, "batch": []})"));
  // A batch needs an id and an array of objects, each with a string cmd; a message with both cmd
  // and batch is refused.
  for (const char* text : {R"({"batch": []})", R"({"id": 1, "batch": {}})", R"({"id": 1, "batch": [3]})",
                           R"({"id": 1, "batch": [{"cmd": 1}]})", R"({"id": 1, "batch": [{"args": {}}]})",
                           R"({"id": 1, "cmd": "a", "batch": []})"})
    EXPECT_FALSE(read_bridge_batch(text)) << text;
  // A batch is not read as a single request either.
  EXPECT_FALSE(read_bridge_request(R"({"id": 4, "batch": [{"cmd": "a"}]})"));
}

TEST_F(BridgeFixture, ABatchIsCheckedRequestByRequestAndAnsweredOnce) {
  const std::vector<std::pair<std::string, Json>> calls{
      {"get_app_version", Json{{"n", 1}}},
      {"no_such_command", Json::object()},
      {"plugin:window|destroy", Json::object()},
      {"plugin:window|is_maximized", Json::object()},
      {"plugin:event|emit", Json{{"event", "tunnel-event"}, {"payload", 1}}},
  };
  bridge.on_message(kMain, 1, batch(8, calls));
  auto answer = only_answer();
  EXPECT_EQ(answer.id, 8u);
  EXPECT_TRUE(answer.ok);
  // The single answer is ok and holds one [ok, value] pair per request, in order. A refused or
  // unknown request does not stop the ones after it.
  EXPECT_EQ(answer.value, (Json{{true, "0.0.1"},
                                {false, "Command no_such_command not found"},
                                {false, "Command plugin:window|destroy not allowed by ACL"},
                                {true, true},
                                {true, nullptr}}));
  EXPECT_EQ(launcher_calls, std::vector<std::string>{R"({"n":1})"});

  // A page that may call nothing gets every request of its batch refused.
  const Caller remote{"main", "https://www.example.com/", false};
  bridge.on_message(remote, 1, batch(9, calls));
  answer = only_answer();
  ASSERT_EQ(answer.value.size(), calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i)
    EXPECT_EQ(answer.value[i], (Json{false, fmt::format("Command {} not allowed by ACL", calls[i].first)}));
  // The refused batch ran nothing, so the launcher count and the emitted events stay as the first
  // batch left them.
  EXPECT_EQ(launcher_calls.size(), 1u);
  EXPECT_EQ(backend.emitted.size(), 1u);

  // An empty batch is answered with an empty array.
  bridge.on_message(kMain, 1, batch(10, {}));
  EXPECT_EQ(only_answer().value, Json::array());
}

TEST_F(BridgeFixture, ABatchWaitsForItsSlowestAnswerAndGoesOnlyToItsPage) {
  app::Reply held;
  // A second bridge on the same backend. Its launcher answers get_app_version at once and keeps
  // the reply for any other name, to be answered later.
  Bridge slow{backend,
              [&held](std::string_view name, const Json&, app::Reply reply) {
                if (name == "get_app_version") reply(Json("now"));
                else held = std::move(reply);
                return true;
              },
              plugins()};
  slow.on_message(kMain, 1, batch(2, {{"proxy_api", Json::object()}, {"get_app_version", Json::object()}}));
  backend.run_posted();
  // The second request is already answered, but the batch waits for the held one.
  EXPECT_TRUE(backend.answers.empty()) << "answered before its last request";
  ASSERT_TRUE(held);
  held(Json("later"));
  // Values keep the order of the requests, not the order of the replies.
  EXPECT_EQ(only_answer().value, (Json{{true, "later"}, {true, "now"}}));

  slow.on_message(kMain, 1, batch(3, {{"proxy_api", Json::object()}}));
  backend.pages["main"] = 2;
  // held now belongs to batch 3, and the document changed before the reply came, so nothing is
  // delivered.
  held(Json("late"));
  backend.run_posted();
  EXPECT_TRUE(backend.answers.empty());
}

}  // namespace
}  // namespace pelmora::shell
