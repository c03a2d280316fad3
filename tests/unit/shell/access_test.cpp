/*
 * Checks the shell's access rules: which plugin and program commands each calling window and page
 * may invoke, how URL patterns match parsed addresses, which URLs the http fetch and opener scopes
 * accept, and which file system paths fall inside the application folders. A Caller names the
 * window, the page address and a flag that local_main sets and remote clears. Refusals come back
 * as error results whose text the tests compare word for word. The folder tests build real
 * directories and symbolic links in a temporary folder and skip the link cases where links cannot
 * be made.
 */
#include "shell/logic/access.hpp"
#include "shell/logic/patterns.hpp"

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "support/temp_dir.hpp"

namespace pelmora::shell {
namespace {
namespace fs = std::filesystem;

// The service hosts come from build settings, so every case holds for whatever hosts the build
// names.
const std::string kApiHost = PELMORA_SERVICE_API_HOST;
const std::string kDevHost = PELMORA_DEV_API_HOST;
const std::string kMainDomain = PELMORA_SERVICE_MAIN_DOMAIN;

// The main window on the embedded index page, the caller that most grants name.
Caller local_main() { return Caller{"main", "app://localhost/index.html", true}; }
// A caller with the third field false, as used for pages loaded from a remote address.
Caller remote(std::string window, std::string url) { return Caller{std::move(window), std::move(url), false}; }

TEST(PluginGrants, WindowCommandsOfTheMainWindow) {
  // The window commands granted to the main window.
  for (const char* command : {"start_dragging", "minimize", "maximize", "unmaximize", "close", "hide", "show",
                              "set_focus", "is_maximized", "internal_toggle_maximize"}) {
    std::string key = std::string("plugin:window|") + command;
    EXPECT_TRUE(check_plugin_command(key, local_main())) << key;
  }
  // These window commands are not granted, even to the main window, and the refusal names the full
  // command key.
  for (const char* command : {"destroy", "toggle_maximize", "unminimize"}) {
    std::string key = std::string("plugin:window|") + command;
    auto refused = check_plugin_command(key, local_main());
    ASSERT_FALSE(refused) << key;
    EXPECT_EQ(refused.error(), "Command " + key + " not allowed by ACL");
  }
  EXPECT_TRUE(check_plugin_command("plugin:webview|create_webview_window", local_main()));
  // An unknown plugin is refused like an ungranted command.
  EXPECT_FALSE(check_plugin_command("plugin:nosuch|thing", local_main()));
}

TEST(PluginGrants, WindowsAndOrigins) {
  // Both windows pass only with the embedded page and the flag set.
  const Caller allowed[] = {local_main(), Caller{"oauth-login", "app://localhost/index.html", true}};
  for (const auto& caller : allowed) EXPECT_TRUE(check_plugin_command("plugin:event|emit", caller)) << caller.window;
  // Pages of other origins are refused everything, the service's own
  // login pages included; so are windows that no grant names.
  const Caller refused[] = {
      remote("oauth-login", "https://login." + kMainDomain + "/sign-in"),
      remote("oauth-login", "https://" + kDevHost + "/oauth2/page"),
      remote("main", "https://www." + kMainDomain + "/"),
      remote("oauth-login", "http://127.0.0.1:8000/"),
      Caller{"settings", "app://localhost/index.html", true},
  };
  // Every refused caller gets the same ACL error text, whatever made it fail.
  for (const auto& caller : refused) {
    auto result = check_plugin_command("plugin:event|emit", caller);
    ASSERT_FALSE(result) << caller.window << " " << caller.page_url;
    EXPECT_EQ(result.error(), "Command plugin:event|emit not allowed by ACL");
  }
}

TEST(UrlPatterns, SubdomainsAndHostsOnParsedAddresses) {
  const std::string subdomains = "https://*." + kMainDomain;
  const std::string dev = "https://" + kDevHost;
  struct Case {
    // Held by reference; the two pattern strings above outlive the cases array.
    const std::string& pattern;
    std::string url;
    bool matches;
  };
  // Matching uses the parsed scheme, host and port. The host compares without regard to case, "*."
  // needs at least one label before the domain, and the scheme must be https with no port or with
  // 443; 8443 fails.
  const Case cases[] = {
      {subdomains, "https://login." + kMainDomain + "/sign-in?x=1#top", true},
      {subdomains, "https://a.b." + kMainDomain + "/", true},
      {subdomains, "https://LOGIN." + kMainDomain + "/", true},
      {subdomains, "https://login." + kMainDomain + ":443/", true},
      {dev, "https://" + kDevHost + "/oauth2/page", true},
      {dev, "https://" + kDevHost, true},
      // The bare domain is not a subdomain.
      {subdomains, "https://" + kMainDomain + "/", false},
      {subdomains, "http://login." + kMainDomain + "/", false},
      {subdomains, "https://login." + kMainDomain + ":8443/", false},
      // Address tricks: user information, look-alike suffixes, backslashes,
      // the host in the path, query or fragment.
      {subdomains, "https://login." + kMainDomain + "@evil.example/", false},
      {dev, "https://" + kDevHost + "@evil.example/", false},
      {dev, "https://" + kDevHost + ":x@evil.example/", false},
      {subdomains, "https://login." + kMainDomain + ".evil.example/", false},
      {subdomains, "https://evil" + kMainDomain + "/", false},
      {subdomains, "https://evil.example\\@login." + kMainDomain + "/", false},
      {subdomains, "https://evil.example/#." + kMainDomain, false},
      {subdomains, "https://evil.example/?u=https://a." + kMainDomain, false},
      {dev, "https://evil.example/" + kDevHost, false},
      {dev, "https://" + kDevHost + "%2eevil.example/", false},
      {dev, "not a url", false},
      {dev, "", false},
  };
  // Look-alike addresses fail because the host is taken from the parsed authority. Text after '@'
  // is the real host, a backslash or a percent-encoded dot gives no match, and anything in the
  // path, query or fragment is ignored. An empty or unparseable address matches no pattern.
  for (const auto& c : cases) EXPECT_EQ(url_pattern_matches(c.pattern, std::string_view(c.url)), c.matches) << c.url;
}

// Program commands pass only for the main window on its embedded page. The oauth-login window is
// refused even on the embedded page, and the main window is refused on a remote page.
TEST(ProgramCommands, OnlyTheMainWindowOnTheEmbeddedPages) {
  EXPECT_TRUE(check_program_command("get_build_info", local_main()));
  auto refused = check_program_command("get_build_info", remote("oauth-login", "https://login." + kMainDomain + "/"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Command get_build_info not allowed by ACL");
  EXPECT_FALSE(check_program_command("proxy_api", remote("main", "https://www." + kMainDomain + "/")));
  EXPECT_FALSE(check_program_command("proxy_api", Caller{"oauth-login", "app://localhost/", true}));
}

TEST(PluginScopes, HttpFetchReachesTheServiceHostsOnly) {
  // The grant returned for fetch carries the scope that check_http_url tests addresses against.
  auto grant = check_plugin_command("plugin:http|fetch", local_main());
  ASSERT_TRUE(grant);
  // Allowed: the API host, the dev host and any subdomain of the main domain, all over https.
  for (std::string url : {"https://" + kApiHost + "/frp/api/getNodeList", "https://" + kDevHost + "/commonQuery/get",
                          "https://cdn." + kMainDomain + "/x.json"})
    EXPECT_TRUE(check_http_url(*grant, url)) << url;
  // Refused: another host, plain http, other schemes, user information that moves the real host
  // behind '@', a look-alike suffix, a backslash, a scheme without "//", and a NUL byte. The NUL
  // is added with std::string(1, '\0') because a string literal would end there.
  for (std::string url : {std::string("https://evil.example/"), "http://" + kApiHost + "/", "https://" + kApiHost + "@evil.example/",
                          "https://" + kApiHost + ".evil.example/", "ftp://" + kApiHost + "/",
                          "https://cdn." + kMainDomain + "\\@evil.example/", "https:x@cdn." + kMainDomain + ":443/p",
                          "https://evil.example" + std::string(1, '\0') + "@cdn." + kMainDomain + "/"}) {
    auto refused = check_http_url(*grant, url);
    ASSERT_FALSE(refused) << url;
    // The error repeats the whole address as given.
    EXPECT_EQ(refused.error(), "url not allowed on the configured scope: " + url);
  }
}

TEST(PluginScopes, OpenerSchemes) {
  // Schemes compare without regard to case, so "HTTPS" passes.
  for (const char* url : {"mailto:someone@example.net", "https://example.net/a", "http://example.net", "tel:+123",
                          "HTTPS://example.net/"})
    EXPECT_TRUE(check_opener_url(url)) << url;
  // A bare "https" with no colon has no scheme and is refused, as is the empty string.
  for (const char* url : {"ftp://example.net/file", "file:///etc/passwd", "javascript:alert(1)", "smb://host/share",
                          "", "https"}) {
    auto refused = check_opener_url(url);
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(refused.error(), std::string("Not allowed to open url ") + url);
  }
}

// Builds five separate folders in a temporary directory for each test and fills them into
// AppFolders in the order config, data, local data, cache, log. It also creates a
// backgrounds/deeper tree under data and a frpc folder under local data.
class FolderScopes : public ::testing::Test {
 protected:
  void SetUp() override {
    auto at = [&](const char* name) {
      fs::create_directories(temp.path() / name);
      return temp.path() / name;
    };
    folders = AppFolders{at("config"), at("roaming"), at("local"), at("cache"), at("log")};
    fs::create_directories(folders.data / "backgrounds" / "deeper");
    fs::create_directories(folders.local_data / "frpc");
  }
  // Joins the rest onto the folder without resolving it, so ".." and links reach the checks as
  // written.
  std::string in(const fs::path& dir, const std::string& rest) { return (dir / rest).string(); }

  testing::TempDir temp;
  AppFolders folders;
};

TEST_F(FolderScopes, FilePaths) {
  // The target of the first link lies outside every application folder.
  fs::create_directories(temp.path() / "outside");
  // Wine makes no symbolic links; there the cases through links go.
  std::error_code no_links;
  // no_links receives the error of a failed link; the second link is only tried when the first was
  // made.
  fs::create_directory_symlink(temp.path() / "outside", folders.local_data / "link", no_links);
  if (!no_links) fs::create_directory_symlink(folders.local_data / "frpc", folders.data / "to-local", no_links);
  struct Case {
    std::string path;
    bool allowed;
    bool through_link = false;
  };
  // Under data, the folder itself and everything below backgrounds is allowed. Under config, local
  // data, cache and log, only direct children are. Paths that leave a folder through ".." or
  // through a symbolic link are refused, as are relative, outside and empty paths.
  const Case cases[] = {
      {in(folders.data, "backgrounds/a.png"), true},
      {in(folders.data, "backgrounds/deeper/b/c.png"), true},
      {folders.data.string(), true},
      {in(folders.config, "settings.json"), true},
      {in(folders.local_data, "config.json"), true},
      {in(folders.cache, "x"), true},
      {in(folders.log, "today.log"), true},
      // Two levels below the local data folder.
      {in(folders.local_data, "frpc/frpc.toml"), false},
      {in(folders.config, "a/b"), false},
      // Escapes.
      {in(folders.data, "../local/frpc/x"), false},
      {in(folders.data, "backgrounds/../../outside"), false},
      {in(folders.local_data, "link/secret"), false, true},
      {in(folders.data, "to-local/x"), false, true},
      {"relative/path", false},
      {"/etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Link cases are skipped when the links could not be made.
    if (c.through_link && no_links) continue;
    auto result = check_fs_path(c.path, folders);
    EXPECT_EQ(bool(result), c.allowed) << c.path;
    // Only a refused result carries an error text to compare.
    if (!c.allowed && !result) {
      EXPECT_EQ(result.error(), "forbidden path: " + c.path);
    }
  }
}

TEST_F(FolderScopes, AssetPaths) {
  // Every test file gets the same short content.
  auto write = [](const fs::path& file) { testing::write_file(file, "\x89PNG\r\n\x1a\n"); };
  write(folders.data / "backgrounds" / "u_pic.png");
  write(folders.data / "backgrounds" / "deeper" / "sub.png");
  write(folders.data / "top.png");
  write(temp.path() / "elsewhere.png");
  std::error_code no_links;  // Wine makes no symbolic links; a missing one is refused all the same
  fs::create_symlink(temp.path() / "elsewhere.png", folders.data / "backgrounds" / "link.png", no_links);

  // Only an existing regular file directly inside data/backgrounds passes. Deeper files, files at
  // the top of data, a link to a file outside, a missing file, a folder, and a path through ".."
  // are refused, even when that path leads to an existing file in data.
  EXPECT_TRUE(check_asset_path(in(folders.data, "backgrounds/u_pic.png"), folders));
  for (std::string path : {in(folders.data, "backgrounds/deeper/sub.png"), in(folders.data, "top.png"),
                           in(folders.data, "backgrounds/link.png"), in(folders.data, "backgrounds/missing.png"),
                           in(folders.data, "backgrounds/deeper"), in(folders.data, "backgrounds/../top.png")})
    EXPECT_FALSE(check_asset_path(path, folders)) << path;
}

TEST(FolderScopesWithoutFolders, NothingIsInScope) {
  // Folders that could not be found leave every scope empty, not "/**".
  const AppFolders none;
  for (const char* path : {"/etc/passwd", "/", "/backgrounds/a.png"}) {
    EXPECT_FALSE(check_fs_path(path, none)) << path;
    EXPECT_FALSE(check_asset_path(path, none)) << path;
  }
}

TEST(AppFolderNames, DistinctFolders) {
  // Uses the real platform folders for this identifier, not the temporary ones.
  auto folders = app_folders("com.pm-dkz.app");
  ASSERT_TRUE(folders);
  // Counting distinct paths shows which folders coincide.
  std::set<fs::path> distinct{folders->config, folders->data, folders->local_data, folders->cache, folders->log};
#ifdef _WIN32
  // Configuration and data share the roaming folder, local data and cache the local one.
  EXPECT_EQ(distinct.size(), 3u);
  EXPECT_EQ(folders->config, folders->data);
  EXPECT_EQ(folders->local_data, folders->cache);
  // On Windows the logs sit in a logs folder inside the shared roaming folder.
  EXPECT_EQ(folders->log, folders->data / "logs");
  EXPECT_NE(folders->data, folders->local_data);
#else
  EXPECT_EQ(distinct.size(), 5u);
#endif
  // Scope variables and directory names map onto the folders; an unknown variable such as $HOME
  // gives an empty result.
  EXPECT_EQ(folders->by_variable("$APPDATA"), folders->data);
  EXPECT_EQ(folders->by_directory_name("AppLocalData"), folders->local_data);
  EXPECT_FALSE(folders->by_variable("$HOME"));
}

}  // namespace
}  // namespace pelmora::shell
