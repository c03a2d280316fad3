// The shell's glue against the tests' own engine: what a page may load, who
// its messages come from and where they are answered, the login window,
// downloads and the resource answers.
#include "shell/logic/page_glue.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "shell/logic/asset_file.hpp"
#include "support/temp_dir.hpp"
#include "test_engine.hpp"

namespace pelmora::shell {
// The embedded asset table the PageResources test serves from; it must hold /index.html and
// /notes.txt, which that test reads back.
const AssetTable& fixture_assets();

namespace {
namespace fs = std::filesystem;
using test_engine::TestShell;
using Navigation = EngineClient::Navigation;

// Builds the JSON text a page posts: the id comes back in the answer (resolve_call(7, ...) below),
// and args defaults to an empty object so a command without arguments still sends one.
std::string request(std::uint64_t id, const std::string& cmd, Json args = Json::object()) {
  return Json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump();
}

// Turns the manifest's window labelled "main" into a spec, or gives a default-constructed
// WindowSpec when the manifest declares no such window.
WindowSpec main_spec() {
  for (const auto& declared : manifest::windows())
    if (declared.label == "main") return spec_for(declared);
  return {};
}

// Each test gets a fresh shell with the main window already created, so every case starts from a
// window that has not yet shown any document.
struct PageGlueTest : ::testing::Test {
  std::vector<std::string> launcher_calls;
  // The launcher's handler takes only get_app_version, returning false for any other command, and
  // records each call so a refused command can be shown never to have reached it.
  TestShell shell{[this](std::string_view name, const Json&, app::Reply reply) {
    if (name != "get_app_version") return false;
    launcher_calls.emplace_back(name);
    reply(Json("0.0.1"));
    return true;
  }};
  // Points into the shell's own window; the shell owns it, and it is set in SetUp.
  test_engine::TestWindow* main = nullptr;

  void SetUp() override {
    // The assertion ends the test before main is set or used if the window cannot be made.
    ASSERT_TRUE(shell.create_window(main_spec()));
    main = &shell.window("main");
  }
  // The answers since the last call, after the posted tasks ran.
  std::vector<TestShell::Answer> answers() {
    // Answers are given from posted tasks, so these run first; std::exchange empties the list, so
    // each call returns only what came since the last one.
    shell.run_posted();
    return std::exchange(shell.answers, {});
  }
  // Unlike answers(), this does not clear anything: the events of one name pile up over the whole
  // test, and indexes count from the first.
  std::vector<TestShell::Delivery> delivered(const std::string& name) {
    std::vector<TestShell::Delivery> out;
    for (const auto& delivery : shell.deliveries)
      if (delivery.name == name) out.push_back(delivery);
    return out;
  }
};

// document_scripts is keyed by id (at(1), at(2)), so the two start-up scripts are the page-world
// script for "main" and the bridge-world script, in that order.
TEST_F(PageGlueTest, AWindowStartsAtOurOriginWithThePageScriptsInPlace) {
  EXPECT_EQ(main->view.navigations, std::vector<std::string>{"app://localhost/index.html"});
  ASSERT_EQ(main->view.document_scripts.size(), 2u);
  EXPECT_EQ(main->view.document_scripts.at(1).text, page_world_script("main"));
  EXPECT_EQ(main->view.document_scripts.at(1).world, ScriptWorld::Page);
  EXPECT_EQ(main->view.document_scripts.at(2).text, bridge_world_script());
  EXPECT_EQ(main->view.document_scripts.at(2).world, ScriptWorld::Bridge);
  // Nothing is shown yet: no page of ours, no document.
  EXPECT_FALSE(main->glue.page_is_local());
  // view.navigations records only the request; no document has committed yet, so the page is not
  // local and the generation is still 0.
  EXPECT_EQ(main->glue.page_generation(), 0u);
}

TEST_F(PageGlueTest, NavigationsKeepWindowMainOnTheEmbeddedPages) {
  struct Case {
    std::string url;
    bool new_window, gesture;
    Navigation decision;
    bool opened_externally;
  } cases[] = {
      {"app://localhost/index.html#/settings", false, false, Navigation::Allow, false},
      {"about:blank", false, false, Navigation::Allow, false},
      {"app://evil.example/index.html", false, true, Navigation::Refuse, false},
      {"https://www.example.com/", false, true, Navigation::Refuse, true},
      {"https://www.example.com/", false, false, Navigation::Refuse, false},
      {"https://www.example.com/", true, true, Navigation::Refuse, true},
      {"file:///etc/passwd", false, true, Navigation::Refuse, false},
      {"not a url", false, true, Navigation::Refuse, false},
  };
  // Cleared for each case, so the count checks only what that case opened.
  for (const auto& c : cases) {
    shell.opened_externally.clear();
    EXPECT_EQ(main->glue.navigation_requested(c.url, c.new_window, c.gesture), c.decision) << c.url;
    EXPECT_EQ(shell.opened_externally.size(), c.opened_externally ? 1u : 0u) << c.url;
  }
  // A link of the deep-link scheme goes to the launcher, not to the page.
  EXPECT_EQ(main->glue.navigation_requested("pelmora://oauth_callback?code=1", false, true), Navigation::Refuse);
  // The deep link is refused in the window and recorded once in shell.deep_links.
  EXPECT_EQ(shell.deep_links, std::vector<std::string>{"pelmora://oauth_callback?code=1"});
  // The page's own blobs are saved; only from our own page.
  EXPECT_EQ(main->glue.navigation_requested("blob:app://localhost/1234", false, false), Navigation::Refuse);
  main->view.go("app://localhost/index.html");
  EXPECT_EQ(main->glue.navigation_requested("blob:app://localhost/1234", false, false), Navigation::Download);
  EXPECT_EQ(main->glue.navigation_requested("blob:https://www.example.com/1234", false, false), Navigation::Refuse);
}

TEST_F(PageGlueTest, AMessageFromOurPageIsRoutedAndAnsweredIntoThatPage) {
  main->view.go("app://localhost/index.html");
  // Committing our page reports the window's label once in shell.loaded.
  EXPECT_EQ(shell.loaded, std::vector<std::string>{"main"});
  main->view.post(request(7, "get_app_version"));
  auto got = answers();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].label, "main");
  EXPECT_TRUE(got[0].ok);
  EXPECT_EQ(got[0].value, "0.0.1");
  // The answer reaches the page as the script resolve_call builds from id 7, ok and the value, and
  // it is the last script run there.
  EXPECT_EQ(main->view.ran.back(), resolve_call(7, true, Json("0.0.1")));
  EXPECT_EQ(launcher_calls.size(), 1u);
}

TEST_F(PageGlueTest, MessagesFromAnotherOriginOrALeftPageAreRefused) {
  // The page left our origin (about:blank is allowed to load): what it
  // sends is judged by where it is now, not by where it began.
  main->view.go("app://localhost/index.html");
  // about:blank may load, but it is no longer our origin, so the post is refused with the ACL
  // message and the launcher is never called.
  main->view.go("about:blank");
  main->view.post(request(1, "get_app_version"));
  auto got = answers();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].ok);
  EXPECT_EQ(got[0].value, "Command get_app_version not allowed by ACL");
  EXPECT_TRUE(launcher_calls.empty());

  // An answer for a document that is gone is not given to its successor.
  // (The bridge answers on the main thread, after the page moved on.)
  main->view.go("app://localhost/index.html");
  main->view.post(request(2, "get_app_version"));
  // The second go() starts a new document before answers() runs the posted tasks, so the answer to
  // request 2 belongs to a document that is gone and is dropped.
  main->view.go("app://localhost/index.html");
  EXPECT_TRUE(answers().empty());
}

TEST_F(PageGlueTest, TheLoginWindowOpensItsAddressAndReportsItsNavigations) {
  main->view.go("app://localhost/index.html");
  // Label and url are read from under "options"; the answer is ok, and the new window's first
  // navigation is exactly that url.
  main->view.post(
      request(3, "plugin:webview|create_webview_window",
              Json{{"options", {{"label", "oauth-login"}, {"url", "https://login.example.com/authorize"}}}}));
  auto got = answers();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].ok) << got[0].value;
  auto& login = shell.window("oauth-login");
  EXPECT_EQ(login.view.navigations, std::vector<std::string>{"https://login.example.com/authorize"});

  // The login window may show the service's pages; each new one is told to
  // every window.
  EXPECT_EQ(login.view.go("https://login.example.com/authorize"), Navigation::Allow);
  EXPECT_EQ(login.view.go("https://login.example.com/done?state=1"), Navigation::Allow);
  auto navigations = delivered("window://navigation");
  // The count includes one navigation event from before these two, so they sit at indexes 1 and 2;
  // an empty label means the event went to every window, not only one.
  ASSERT_EQ(navigations.size(), 3u);
  EXPECT_EQ(navigations[1].label, "");
  EXPECT_EQ(navigations[1].payload, (Json{{"label", "oauth-login"}, {"url", "https://login.example.com/authorize"}}));
  EXPECT_EQ(navigations[2].payload["url"], "https://login.example.com/done?state=1");

  // Its pages are not ours: the launcher's commands are refused them.
  login.view.post(request(4, "get_app_version"));
  got = answers();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].label, "oauth-login");
  EXPECT_FALSE(got[0].ok);
  EXPECT_TRUE(launcher_calls.empty());

  // A second window of the same label is refused.
  main->view.post(request(5, "plugin:webview|create_webview_window",
                          Json{{"label", "oauth-login"}, {"url", "https://login.example.com/"}}));
  got = answers();
  ASSERT_EQ(got.size(), 1u);
  // The refusal names the taken label in the exact text the page receives.
  EXPECT_EQ(got[0].value, "a webview with label `oauth-login` already exists");
}

TEST_F(PageGlueTest, AScriptForThePageWaitsForOurFirstPageOnly) {
  // With no page of ours yet, the script is stored as a third document script (size 3, last
  // "early()") instead of being run.
  main->glue.eval_in_page("early()");
  ASSERT_EQ(main->view.document_scripts.size(), 3u);
  EXPECT_EQ(main->view.document_scripts.rbegin()->second.text, "early()");
  EXPECT_TRUE(main->view.ran.empty());
  // On the first page of ours it runs and its document script is removed, leaving the two start-up
  // scripts; after that each eval runs at once and appears in view.ran.
  main->view.go("app://localhost/index.html");
  // Shown once, at the start of that page: the next document has it not.
  EXPECT_EQ(main->view.document_scripts.size(), 2u);
  main->glue.eval_in_page("later()");
  EXPECT_EQ(main->view.ran, std::vector<std::string>{"later()"});
}

TEST_F(PageGlueTest, DownloadsOfOurPageGoToTheDownloadFolderUnderANameOfTheirOwn) {
  pelmora::testing::TempDir dir;
  shell.downloads = dir.path() / "Downloads";
  // Refused while no page of ours is shown.
  EXPECT_FALSE(main->glue.download_target("blob:x", "a.txt"));  // no page of ours yet
  main->view.go("app://localhost/index.html");
  // The given name keeps only its last part: "../a.txt" becomes a.txt inside the downloads folder,
  // never its parent.
  auto first = main->glue.download_target("blob:app://localhost/1", "../a.txt");
  // No file exists on disk yet at this point, but the second a.txt still gets "a (1).txt", so
  // names already handed out are kept apart from one another.
  auto second = main->glue.download_target("blob:app://localhost/2", "a.txt");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*first, shell.downloads / "a.txt");
  EXPECT_EQ(*second, shell.downloads / "a (1).txt");

  std::ofstream(*first) << "log";
  main->glue.download_finished("blob:app://localhost/1", *first, "");
  main->glue.download_finished("blob:app://localhost/2", *second, "cancelled");
  // A failed download leaves nothing of itself behind.
  EXPECT_TRUE(fs::exists(*first));
  EXPECT_FALSE(fs::exists(*second));
  auto finished = delivered("download://finished");
  auto failed = delivered("download://failed");
  ASSERT_EQ(finished.size(), 1u);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(finished[0].label, "main");
  // The path is compared as its UTF-8 bytes, the form the event's JSON carries.
  const std::u8string path = first->u8string();
  EXPECT_EQ(finished[0].payload,
            (Json{{"url", "blob:app://localhost/1"}, {"path", std::string(path.begin(), path.end())}}));
  EXPECT_EQ(failed[0].payload, (Json{{"url", "blob:app://localhost/2"}, {"error", "cancelled"}}));
}

TEST(PageResources, TheEmbeddedFilesAreAnsweredOnOurOriginOnly) {
  const AssetStore assets(fixture_assets());
  // The query is ignored when looking up the file, the type starts with text/html, and the policy
  // string comes back exactly as given.
  auto index = answer_app_request(assets, "default-src 'self'", "app://localhost/index.html?x=1");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.content_type.rfind("text/html", 0), 0u) << index.content_type;
  EXPECT_EQ(index.policy, "default-src 'self'");
  EXPECT_EQ(index.bytes, *assets.get("/index.html"));
  // %6e is percent-decoded to "n", so the request finds /notes.txt.
  auto nested = answer_app_request(assets, "", "app://localhost/%6eotes.txt");
  EXPECT_EQ(nested.status, 200);
  EXPECT_EQ(nested.bytes, *assets.get("/notes.txt"));
  // A path of the page's router gets the entry page.
  auto route = answer_app_request(assets, "p", "app://localhost/settings");
  EXPECT_EQ(route.status, 200);
  EXPECT_EQ(route.bytes, index.bytes);
  // Any other host gets a 404 with no policy at all (an empty optional), not an empty string.
  auto other = answer_app_request(assets, "p", "app://other/index.html");
  EXPECT_EQ(other.status, 404);
  EXPECT_FALSE(other.policy);
}

TEST_F(PageGlueTest, LocalFilesGoToOurPagesOnly) {
  // Refused while no page of ours is shown.
  EXPECT_FALSE(asset_request_path("asset://localhost/%2Ftmp%2Fa.png", &main->glue,
                                  AssetAddressForm::Scheme));  // nothing shown yet
  main->view.go("app://localhost/index.html");
  // %2F and %20 decode to "/" and a space, giving /tmp/a b.png.
  auto path = asset_request_path("asset://localhost/%2Ftmp%2Fa%20b.png", &main->glue, AssetAddressForm::Scheme);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, "/tmp/a b.png");
  auto other_host = asset_request_path("asset://example.com/%2Ftmp%2Fa.png", &main->glue, AssetAddressForm::Scheme);
  ASSERT_FALSE(other_host);
  // A wrong host is refused, and the error names the decoded path.
  EXPECT_EQ(other_host.error(), "forbidden path: /tmp/a.png");
  // With no glue there is no page to judge, so the request is refused.
  EXPECT_FALSE(asset_request_path("asset://localhost/%2Ftmp%2Fa.png", nullptr, AssetAddressForm::Scheme));
}

// Each table row gives a URL, the form to parse it in, and the expected path (null when refused).
TEST_F(PageGlueTest, AssetAddressesInEachForm) {
  main->view.go("app://localhost/index.html");
  using Form = AssetAddressForm;
  struct Case {
    const char* url;
    Form form;
    const char* path;  // null: refused
  } cases[] = {
      {"asset://localhost/%2Ftmp%2Fa%20b.png", Form::Scheme, "/tmp/a b.png"},
      {"http://asset.localhost/C%3A%5CUsers%5Cu%5Cbg%20%E8%83%8C.png", Form::Http, "C:\\Users\\u\\bg \xE8\x83\x8C.png"},
      {"http://asset.localhost/C%3A%5Cx.png?v=1", Form::Http, "C:\\x.png"},
      // Each engine's form only, on the protocol's own host.
      {"http://asset.localhost/C%3A%5Cx.png", Form::Scheme, nullptr},
      {"asset://localhost/C%3A%5Cx.png", Form::Http, nullptr},
      {"https://asset.localhost/C%3A%5Cx.png", Form::Http, nullptr},
      {"http://localhost/C%3A%5Cx.png", Form::Http, nullptr},
      {"http://asset.localhost:8080/C%3A%5Cx.png", Form::Http, nullptr},
      {"http://u@asset.localhost/C%3A%5Cx.png", Form::Http, nullptr},
      {"http://asset.localhost.example.com/C%3A%5Cx.png", Form::Http, nullptr},
  };
  for (const auto& c : cases) {
    auto path = asset_request_path(c.url, &main->glue, c.form);
    // Checked first, so *path is only read when a value exists.
    ASSERT_EQ(path.ok(), c.path != nullptr) << c.url;
    if (c.path) {
      EXPECT_EQ(*path, c.path) << c.url;
    }
  }
#ifdef _WIN32
  EXPECT_TRUE(asset_request_path("http://asset.localhost/C%3A%5Cx.png", &main->glue));
#else
  EXPECT_TRUE(asset_request_path("asset://localhost/%2Ftmp%2Fx.png", &main->glue));
#endif
}

// The answer an engine that takes whole answers gives: the picture's bytes
// and type, or the refusal, from real files.
TEST(AssetFileAnswer, PicturesInTheBackgroundsFolderOnly) {
  testing::TempDir temp;
  AppFolders folders;
  folders.data = temp.path() / "roaming";
  const fs::path backgrounds = folders.data / "backgrounds";
  fs::create_directories(backgrounds / "deeper");
  // The header literal holds NUL bytes, so its length of 16 is given outright; the 100000 filler
  // bytes make a file far larger than its header.
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(100000, 'x');
  auto write = [](const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; };
  write(backgrounds / "u_a b.png", png);
  // The bare 16-byte header alone is still answered as a PNG.
  write(backgrounds / "u_tiny.png", png.substr(0, 16));
  write(backgrounds / "deeper" / "u_sub.png", png);
  write(folders.data / "top.png", png);
  write(backgrounds / "u_page.html", "<html><script>x</script>");
  // One full kMaxAssetBytes of filler on top of the header puts this file over the limit, so it
  // gets 413, not 403.
  write(backgrounds / "u_big.png", png + std::string(kMaxAssetBytes, 'x'));
  auto at = [](const fs::path& file) { return file.string(); };
  struct Case {
    std::string path;
    int status;
  } cases[] = {
      {at(backgrounds / "u_a b.png"), 200},
      {at(backgrounds / "u_tiny.png"), 200},
      {at(backgrounds / "deeper" / "u_sub.png"), 403},
      {at(folders.data / "top.png"), 403},
      {at(backgrounds / "u_missing.png"), 403},
      {at(backgrounds / "u_page.html"), 403},
      {at(backgrounds / "u_big.png"), 413},
  };
  for (const auto& c : cases) {
    auto answer = answer_asset_file(c.path, folders);
    EXPECT_EQ(answer.status, c.status) << c.path << ": " << answer.bytes.substr(0, 200);
    if (c.status != 200) {
      EXPECT_EQ(answer.content_type, "text/plain") << c.path;
      const std::string error = c.status == 413 ? "file too large: " : "forbidden path: ";
      // Only the prefix and the path are compared, so the refusal text may carry more after them.
      EXPECT_EQ(answer.bytes.substr(0, error.size() + c.path.size()), error + c.path);
      continue;
    }
    EXPECT_EQ(answer.content_type, "image/png");
    std::ifstream in(c.path, std::ios::binary);
    // A served picture is checked against the file's own bytes, read back in full.
    EXPECT_EQ(answer.bytes, std::string(std::istreambuf_iterator<char>(in), {})) << c.path;
  }
}

}  // namespace
}  // namespace pelmora::shell
