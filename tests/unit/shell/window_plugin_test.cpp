// The window plugins over the window interface, called from a page through
// the bridge as the page calls them.
#include <gtest/gtest.h>

#include "test_engine.hpp"

namespace pelmora::shell {
namespace {
using test_engine::TestShell;

// Each test gets a fresh TestShell. Its launcher command handler returns false for every command,
// so only the plugin commands are exercised.
struct WindowPluginTest : ::testing::Test {
  TestShell shell{[](std::string_view, const Json&, app::Reply) { return false; }};

  // Creates every window the manifest marks for creation, then loads the app page in "main" so
  // that calls come from a page that has committed.
  void SetUp() override {
    for (const auto& declared : manifest::windows()) {
      if (declared.create) {
        ASSERT_TRUE(shell.create_window(spec_for(declared)));
      }
    }
    shell.window("main").view.go("app://localhost/index.html");
  }
  // Calls `cmd` from window "main"'s page; answers [ok, value].
  std::pair<bool, Json> call(const std::string& cmd, Json args = Json::object()) {
    shell.window("main").view.post(Json{{"id", 1}, {"cmd", cmd}, {"args", std::move(args)}}.dump());
    shell.run_posted();
    if (shell.answers.size() != 1) return {false, "answers: " + std::to_string(shell.answers.size())};
    auto answer = std::exchange(shell.answers, {}).front();
    return {answer.ok, answer.value};
  }
};

TEST_F(WindowPluginTest, OperationsReachTheCallersWindowOrTheNamedOne) {
  auto& main = shell.window("main");
  // With no label, the operation acts on the calling page's own window.
  EXPECT_EQ(call("plugin:window|maximize"), std::make_pair(true, Json()));
  EXPECT_TRUE(main.is_maximized);
  EXPECT_EQ(call("plugin:window|is_maximized", Json{{"label", "main"}}), std::make_pair(true, Json(true)));
  // The toggle undoes the maximise above.
  call("plugin:window|internal_toggle_maximize");
  EXPECT_FALSE(main.is_maximized);
  call("plugin:window|minimize");
  EXPECT_EQ(call("plugin:window|is_minimized"), std::make_pair(true, Json(true)));
  call("plugin:window|start_dragging");
  call("plugin:window|close");
  EXPECT_TRUE(main.dragged);
  EXPECT_TRUE(main.close_requested);
  // The size and the missing decorations come from main's manifest spec, which TestWindow reports
  // unchanged.
  EXPECT_EQ(call("plugin:window|inner_size"), std::make_pair(true, Json{{"width", 1205}, {"height", 650}}));
  EXPECT_EQ(call("plugin:window|is_decorated"), std::make_pair(true, Json(false)));
  EXPECT_EQ(call("plugin:window|get_all_windows"), std::make_pair(true, Json::array({"main"})));
  // An unknown label fails with a not-found message and reaches no window.
  EXPECT_EQ(call("plugin:window|show", Json{{"label", "nope"}}), std::make_pair(false, Json("window not found: nope")));
}

// While no tray is present, hide is refused with the plugin's error text and the window stays
// visible.
TEST_F(WindowPluginTest, WindowMainHidesOnlyWhereATrayCanBringItBack) {
  shell.tray_host = false;
  EXPECT_EQ(call("plugin:window|hide"), std::make_pair(false, Json("未检测到系统托盘")));
  EXPECT_TRUE(shell.window("main").visible());
  shell.tray_host = true;
  // With a tray present, the same call succeeds and the window is hidden.
  EXPECT_EQ(call("plugin:window|hide").first, true);
  EXPECT_FALSE(shell.window("main").visible());
}

// Each bad option set must be refused. The error is matched as a prefix, so "invalid args" also
// covers a longer message.
TEST_F(WindowPluginTest, APageAsksForWindowsOfAValidLabelAndAddress) {
  struct Case {
    Json options;
    std::string error;
  } cases[] = {
      {Json{{"label", "a b"}},
       "invalid args `label` for command `plugin:webview|create_webview_window`: missing or of the wrong type"},
      {Json{{"url", "index.html"}},
       "invalid args `label` for command `plugin:webview|create_webview_window`: missing or of the wrong type"},
      {Json{{"label", "x"}, {"url", "file:///etc/passwd"}}, "invalid url: file:///etc/passwd"},
      {Json{{"label", "x"}, {"url", "javascript://alert(1)"}}, "invalid url: javascript://alert(1)"},
      {Json{{"label", "x"}, {"width", "wide"}}, "invalid args"},
      {Json{{"label", "main"}}, "a webview with label `main` already exists"},
  };
  for (const auto& c : cases) {
    auto [ok, value] = call("plugin:webview|create_webview_window", Json{{"options", c.options}});
    EXPECT_FALSE(ok) << c.options;
    EXPECT_EQ(value.get<std::string>().rfind(c.error, 0), 0u) << value;
  }
  // None of the refused requests left a window behind.
  EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"main"});
  auto [ok, value] = call("plugin:webview|create_webview_window",
                          Json{{"options", {{"label", "x"}, {"title", "登录"}, {"width", 500}, {"height", 400}}}});
  ASSERT_TRUE(ok) << value;
  // No url was given, yet the new window is navigated to the app's index page.
  EXPECT_EQ(shell.window("x").view.navigations, std::vector<std::string>{"app://localhost/index.html"});
  EXPECT_EQ(shell.window("x").title(), "登录");
  EXPECT_EQ(shell.window("x").inner_size().width, 500);
}

}  // namespace
}  // namespace pelmora::shell
