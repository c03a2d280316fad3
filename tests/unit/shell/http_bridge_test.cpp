/*
 * Tests HttpBridgeBackend, which answers page commands sent over HTTP. Each request names a
 * window, a document and an origin, and is checked against the access rules before a launcher
 * command or plugin runs. The test subclass keeps windows in a map and queues main-thread work in
 * a deque, so each test decides when posted tasks run. The fixture's send drives one request
 * through receive and then run_posted.
 */
#include "shell/logic/http_bridge_backend.hpp"

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelmora::shell {
namespace {

constexpr const char* kOrigin = "http://127.0.0.1:4100";

// Windows are labels with a page; tasks for the main thread wait until the
// test runs them.
class PagesOverHttp final : public HttpBridgeBackend {
 public:
  PagesOverHttp(LauncherCommands commands, PluginTable plugins)
      : HttpBridgeBackend(kOrigin, std::move(commands), std::move(plugins)) {}

  // Maps a window label to the page it shows, a URL plus a generation. Window main starts at the
  // local origin, generation 1.
  std::map<std::string, Page, std::less<>> windows{{"main", {std::string(kOrigin) + "/", 1}}};

  // Reads the front again on each turn, so tasks queued by a running task also run before it
  // returns.
  void run_posted() {
    while (!posted_.empty()) {
      auto task = std::move(posted_.front());
      posted_.pop_front();
      task();
    }
  }

  // A label missing from the map stands for a window that does not exist, which the stale-page
  // test relies on.
  std::optional<Page> page_of(std::string_view label) override {
    auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    return it->second;
  }
  // Tasks only queue here. Nothing runs until run_posted, which lets a test change windows between
  // a request and its answer.
  void post_to_main(std::function<void()> task) override { posted_.push_back(std::move(task)); }
  const AppFolders& folders() const override { return folders_; }
  TaskPool& tasks() override { return tasks_; }
  // The remaining overrides are inert: events go nowhere, and platform actions report success
  // without doing anything.
  Status emit_event(std::string_view, const Json&) override { return {}; }
  void deliver_to(std::string_view, std::string_view, const Json&) override {}
  std::uint64_t next_listener_id() override { return 1; }
  std::optional<std::vector<std::string>> current_deep_link() const override { return std::nullopt; }
  bool url_scheme_registered() override { return true; }
  Status register_url_scheme() override { return {}; }
  void request_exit(int) override {}
  Status open_external_url(std::string_view) override { return {}; }
  std::optional<std::string> user_folder(std::string_view) override { return std::nullopt; }
  std::string shell_version() const override { return "http"; }

 private:
  AppFolders folders_;
  TaskPool tasks_{1};
  std::deque<std::function<void()>> posted_;
};

struct HttpBridgeTest : ::testing::Test {
  // Counts every call that reaches the launcher command handler, including names it does not know.
  // Requests refused earlier never change it.
  int ran = 0;
  // Keeps the reply of the latest "hold" command, so a test can answer it later, after the page
  // has changed.
  std::optional<app::Reply> held;
  PagesOverHttp pages{[this](std::string_view name, const Json&, app::Reply reply) {
                        ++ran;
                        // "hold" leaves its reply unanswered and get_app_version answers at once.
                        // Any other name returns false, which the bridge reports as "Command ...
                        // not found".
                        if (name == "hold")
                          held = std::move(reply);
                        else if (name == "get_app_version")
                          reply(Json("0.0.1"));
                        else
                          return false;
                        return true;
                      },
                      [] {
                        PluginTable table;
                        // The plugin answers with the caller's window label, so a success shows
                        // which window the bridge saw, for example "main".
                        table.add("plugin:window|is_maximized", [](PluginCall& call) { call.ok(call.caller.window); });
                        return table;
                      }()};

  // Sends a request and runs the main thread; the answer, once it came.
  std::optional<HttpPageAnswer> send(HttpPageRequest request) {
    std::optional<HttpPageAnswer> answer;
    int answers = 0;
    // Counting the answers catches a callback that fires twice for one request.
    pages.receive(std::move(request), [&answer, &answers](HttpPageAnswer got) {
      answer = std::move(got);
      ++answers;
    });
    // Runs the main-thread work the request posted. If the command holds its reply, nothing is
    // answered and the optional stays empty.
    pages.run_posted();
    EXPECT_LE(answers, 1);
    return answer;
  }
  static HttpPageRequest call(std::string cmd) {
    HttpPageRequest request;
    request.body = Json{{"cmd", std::move(cmd)}, {"args", Json::object()}};
    return request;
  }
};

TEST_F(HttpBridgeTest, TheRealCheckJudgesTheWindowAndTheOriginThatTheRequestCarries) {
  pages.windows["settings"] = {std::string(kOrigin) + "/#/settings", 1};
  pages.windows["oauth-login"] = {"https://id.example/login", 3};
  // Refusals and unknown commands still come back with status 200 and an error body, so only the
  // body tells them apart.
  const std::string refused = "Command get_app_version not allowed by ACL";
  struct Case {
    std::string window;
    std::optional<std::string> origin;
    std::string cmd;
    Json body;
  } cases[] = {
      {"main", std::nullopt, "get_app_version", {{"ok", "0.0.1"}}},
      {"main", kOrigin, "get_app_version", {{"ok", "0.0.1"}}},
      {"main", kOrigin, "plugin:window|is_maximized", {{"ok", "main"}}},
      {"main", "http://127.0.0.1:4101", "get_app_version", {{"error", refused}}},
      {"main", "null", "get_app_version", {{"error", refused}}},
      {"main",
       "http://evil.example",
       "plugin:window|is_maximized",
       {{"error", "Command plugin:window|is_maximized not allowed by ACL"}}},
      // Launcher commands serve window main only; remote pages get nothing,
      // even when the request says it comes from our origin.
      {"settings", kOrigin, "get_app_version", {{"error", refused}}},
      {"oauth-login",
       std::nullopt,
       "plugin:window|is_maximized",
       {{"error", "Command plugin:window|is_maximized not allowed by ACL"}}},
      {"oauth-login",
       kOrigin,
       "plugin:window|is_maximized",
       {{"error", "Command plugin:window|is_maximized not allowed by ACL"}}},
      {"main", std::nullopt, "no_such_command", {{"error", "Command no_such_command not found"}}},
  };
  for (const auto& c : cases) {
    auto request = call(c.cmd);
    request.window = c.window;
    request.origin = c.origin;
    auto answer = send(std::move(request));
    ASSERT_TRUE(answer) << c.window << " " << c.cmd;
    EXPECT_EQ(answer->status, 200) << c.window << " " << c.cmd;
    EXPECT_EQ(answer->body, c.body) << c.window << " " << c.origin.value_or("-") << " " << c.cmd;
  }
  // The handler ran for the two allowed get_app_version calls and for no_such_command, which it
  // turned down itself. Plugin calls never touch this counter.
  EXPECT_EQ(ran, 3) << "a refused request runs nothing";
}

TEST_F(HttpBridgeTest, APageThatIsNoLongerShownIsRefusedWhenItAsksAndWhileItWaits) {
  const Json stale = {{"error", "the page of window main is no longer shown"}};
  // An earlier document of the window, or a window that does not exist.
  auto old = call("get_app_version");
  // Document 0 is older than main's generation 1, and oauth-login is not in the map in this test.
  // Both requests get 409 before any command runs.
  old.page = 0;
  auto gone = call("get_app_version");
  gone.window = "oauth-login";
  for (auto& request : {old, gone}) {
    auto answer = send(request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 409);
  }
  EXPECT_EQ(ran, 0);

  // Asked by document 1, which the window leaves before the answer.
  std::vector<HttpPageAnswer> first, second;
  // This request's reply is held, so after the posted work runs there is still no answer.
  pages.receive(call("hold"), [&first](HttpPageAnswer got) { first.push_back(std::move(got)); });
  pages.run_posted();
  ASSERT_TRUE(held);
  app::Reply late = std::move(*held);
  EXPECT_TRUE(first.empty());
  // The window now shows document 2, and the second hold request is taken as coming from it.
  pages.windows["main"].generation = 2;
  pages.receive(call("hold"), [&second](HttpPageAnswer got) { second.push_back(std::move(got)); });
  // pages_changed answers the request left waiting by document 1 with the stale error at once. The
  // second request keeps waiting.
  pages.pages_changed();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].status, 409);
  EXPECT_EQ(first[0].body, stale);
  EXPECT_TRUE(second.empty()) << "document 2 is the one shown";

  // The late answer belongs to no one; the page shown gets its own.
  late(Json("late"));
  pages.run_posted();
  EXPECT_EQ(first.size(), 1u);
  EXPECT_TRUE(second.empty());
  (*held)(Json("now"));
  pages.run_posted();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].status, 200);
  EXPECT_EQ(second[0].body, (Json{{"ok", "now"}}));
}

TEST_F(HttpBridgeTest, BatchesAreAnsweredTogetherAndWhatIsNoRequestIsRefused) {
  HttpPageRequest batch;
  // A batch body lists single commands. The answer is one ok array of [success, value] pairs in
  // the same order, and an unknown command gives a false pair without failing the batch.
  batch.body = Json{{"batch", Json::array({Json{{"cmd", "get_app_version"}}, Json{{"cmd", "nothing"}}})}};
  auto answer = send(batch);
  ASSERT_TRUE(answer);
  EXPECT_EQ(
      answer->body,
      (Json{{"ok", Json::array({Json::array({true, "0.0.1"}), Json::array({false, "Command nothing not found"})})}}));

  // These are not requests: a non-string cmd, a body carrying id, an array, and a batch that is
  // not an array. Each gets 400, and none reaches the handler.
  for (const Json& body :
       {Json{{"cmd", 5}}, Json{{"id", 1}, {"cmd", "get_app_version"}}, Json::array(), Json{{"batch", "x"}}}) {
    HttpPageRequest request;
    request.body = body;
    auto refused = send(request);
    ASSERT_TRUE(refused) << body;
    EXPECT_EQ(refused->status, 400) << body;
  }
  EXPECT_EQ(ran, 2) << "only the batch's two asked for a command";
}

}  // namespace
}  // namespace pelmora::shell
