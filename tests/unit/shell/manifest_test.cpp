/*
 * Pins the built-in manifest: the app identity and version, the single main window's size and
 * flags, the grant table's size and scoping, and the plugin configuration JSON. It also covers the
 * bridge script helpers, which embed JSON as script literals and fill in the page scripts.
 */
#include "shell/logic/manifest.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/app_identity.hpp"
#include "core/json.hpp"
#include "shell/logic/bridge_script.hpp"

namespace pelmora::shell {
namespace {

TEST(Manifest, IdentityAndMainWindow) {
  EXPECT_EQ(manifest::identity().identifier, "com.pm-dkz.app");
  // The package and the identity both carry the version, and both must equal kAppVersion.
  EXPECT_EQ(manifest::package().version, kAppVersion);
  EXPECT_EQ(manifest::identity().version, kAppVersion);
  EXPECT_EQ(manifest::identity().product_name, kProductName);
  EXPECT_EQ(manifest::package().minor, 9);
  ASSERT_EQ(manifest::windows().size(), 1u);
  const auto& main = manifest::windows()[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ((std::pair{main.width, main.height}), (std::pair{1205, 650}));
  EXPECT_EQ((std::pair{main.min_width, main.min_height}), (std::pair{800, 500}));
  EXPECT_FALSE(main.center);
  EXPECT_FALSE(main.decorations);
  EXPECT_TRUE(main.create && main.resizable && main.shadow && main.drag_drop_enabled);
  // The default icon is raw RGBA, four bytes per pixel, 24 by 24 pixels.
  EXPECT_EQ(manifest::default_icon_rgba().size(), 24u * 24u * 4u);
  ASSERT_EQ(manifest::asset_scope().size(), 1u);
  EXPECT_EQ(manifest::asset_scope()[0], "$APPDATA/backgrounds/*");
}

TEST(Manifest, GrantTableShape) {
  std::set<std::string_view> commands;
  for (const auto& grant : manifest::grants()) {
    commands.insert(grant.command);
    // Every grant lists exactly the windows main and oauth-login, compared as sets so their order
    // does not matter.
    EXPECT_EQ(std::set<std::string_view>(grant.windows.begin(), grant.windows.end()),
              (std::set<std::string_view>{"main", "oauth-login"}))
        << grant.command;
  }
  EXPECT_EQ(commands.size(), 162u);
  // Three contexts for every command: local and two remote patterns.
  EXPECT_EQ(manifest::grants().size(), 162u * 3u);
  ASSERT_EQ(manifest::command_scopes().size(), 4u);
  int scoped = 0;
  // Counts grants with a nonzero scope. The expected 4 * 3 matches four scoped commands, each in
  // the three contexts.
  for (const auto& grant : manifest::grants()) scoped += grant.scope != 0;
  EXPECT_EQ(scoped, 4 * 3);
}

TEST(Manifest, PluginConfiguration) {
  auto plugins = Json::parse(manifest::plugin_config_json());
  std::vector<std::string> keys;
  for (const auto& [key, value] : plugins["updater"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"active", "dialog", "endpoints", "pubkey"}));
  ASSERT_EQ(manifest::updater_endpoints().size(), 1u);
  EXPECT_TRUE(manifest::updater_endpoints()[0].starts_with("https://"));
  EXPECT_TRUE(manifest::updater_endpoints()[0].ends_with("/updater/pmdkz"));
  EXPECT_EQ(manifest::updater_pubkey().size(), 152u);
  EXPECT_EQ(plugins["deep-link"]["desktop"]["schemes"], Json::array({"pelmora"}));
  EXPECT_EQ(plugins["updater"]["dialog"]["title"], "发现新版本");
}

TEST(BridgeScript, LiteralsStayInsideTheirScript) {
  const std::pair<Json, std::string> cases[] = {
      {Json("</script><script>alert(1)</script>"), R"("\u003c/script>\u003cscript>alert(1)\u003c/script>")"},
      {Json("line\xe2\x80\xa8sep\xe2\x80\xa9"), R"("line\u2028sep\u2029")"},
      {Json("quote\" back\\"), R"("quote\" back\\")"},
      {Json{{"a", 1}}, R"({"a":1})"},
      // Text that is not UTF-8 is replaced, not passed through.
      {Json(std::string("bad\xff")), "\"bad\xef\xbf\xbd\""},
  };
  for (const auto& [value, literal] : cases) EXPECT_EQ(json_literal(value), literal);
  // resolve_call builds the statement that settles call 7. Because the && short-circuits, the
  // statement does nothing on a page without window.__PELMORA__.
  EXPECT_EQ(resolve_call(7, false, Json("Command x not found")),
            R"(window.__PELMORA__ && window.__PELMORA__.__resolve(7, false, "Command x not found");)");
}

TEST(BridgeScript, PageScriptsComeFilledIn) {
  const std::string page = page_world_script("oauth-login");
  const std::string bridge = bridge_world_script();
  EXPECT_NE(page.find(R"(const label = "oauth-login";)"), std::string::npos);
  EXPECT_NE(page.find(R"(const requestEvent = "__pelmora_request__";)"), std::string::npos);
  EXPECT_NE(bridge.find(R"(window.webkit.messageHandlers["pelmora"])"), std::string::npos);
  // Neither script may contain any '$', which the test takes to mean every template placeholder
  // was filled in.
  for (const auto& script : {page, bridge}) EXPECT_EQ(script.find('$'), std::string::npos) << script;
}

}  // namespace
}  // namespace pelmora::shell
