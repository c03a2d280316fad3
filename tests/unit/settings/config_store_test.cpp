/*
 * Checks ConfigStore, which loads, migrates and saves config.json in an AppDir. A first load
 * writes defaults with env_vars null, and the next load migrates that file. Migration fills
 * env_vars with the string mirrors FRPC_FORCE_TLS, USE_DOH and DOH_ADDR of the typed fields and
 * writes the file again. A load of an already migrated file only reads it. Saves go through
 * temporary files beside config.json, and update serves overlapping read-modify-write calls.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "core/app_identity.hpp"
#include "settings/config_store.hpp"
#include "support/temp_dir.hpp"

namespace pelmora::settings {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// What a fresh settings file holds; it records the launcher version.
const std::string kFreshFile = std::string(
    "{\n"
    "  \"env_vars\": null,\n"
    "  \"config_version\": 2,\n"
    "  \"frpc_version\": null,\n"
    "  \"frpc_filename\": null,\n"
    "  \"dkz_version\": \"") + std::string(kAppVersion) + "\",\n"
    "  \"force_tls\": null,\n"
    "  \"use_doh\": null,\n"
    "  \"doh_addr\": null\n"
    "}";

// The file after a second load: the three mirrors and their typed fields are filled, while
// frpc_version and frpc_filename stay null.
const std::string kMigratedFresh = std::string(
    "{\n"
    "  \"env_vars\": {\n"
    "    \"DOH_ADDR\": \"\",\n"
    "    \"FRPC_FORCE_TLS\": \"false\",\n"
    "    \"USE_DOH\": \"false\"\n"
    "  },\n"
    "  \"config_version\": 2,\n"
    "  \"frpc_version\": null,\n"
    "  \"frpc_filename\": null,\n"
    "  \"dkz_version\": \"") + std::string(kAppVersion) + "\",\n"
    "  \"force_tls\": false,\n"
    "  \"use_doh\": false,\n"
    "  \"doh_addr\": \"\"\n"
    "}";

class ConfigStoreTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so store_ gets dir_ before the body points dir_ at
  // temp/app.
  ConfigStoreTest() : store_(dir_) { (void)dir_.init_at(temp_.path() / "app"); }
  std::filesystem::path file() const { return temp_.path() / "app" / "config.json"; }

  TempDir temp_;
  AppDir dir_;
  ConfigStore store_;
};

// The first load finds no file, writes kFreshFile and returns default_config(). The second load
// reads that unmigrated file and rewrites it as kMigratedFresh.
TEST_F(ConfigStoreTest, FirstLoadWritesDefaultsAndSecondMigrates) {
  auto first = store_.load();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(read_file(file()), kFreshFile);
  EXPECT_EQ(*first, default_config());

  auto second = store_.load();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(read_file(file()), kMigratedFresh);
  EXPECT_EQ(second->force_tls, false);
  EXPECT_EQ(second->doh_addr, "");
  EXPECT_FALSE(second->frpc_version.has_value());
}

// With no config_version the old defaults apply: frpc_version becomes "" rather than null. use_doh
// is read from its USE_DOH mirror, and the two missing mirrors are added.
TEST_F(ConfigStoreTest, OldFileGetsDefaultsAndMirrors) {
  write_file(file(), R"({"env_vars": {"USE_DOH": "true"}})");
  auto config = store_.load();
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->config_version, 2u);
  EXPECT_EQ(config->frpc_version, "");
  EXPECT_EQ(config->frpc_filename, "");
  EXPECT_EQ(config->doh_addr, "");
  EXPECT_EQ(config->dkz_version, std::string(kAppVersion));
  EXPECT_EQ(config->use_doh, true);
  EXPECT_EQ(config->force_tls, false);
  std::map<std::string, std::string> mirrors = {{"USE_DOH", "true"}, {"FRPC_FORCE_TLS", "false"}, {"DOH_ADDR", ""}};
  EXPECT_EQ(config->env_vars, mirrors);
}

TEST_F(ConfigStoreTest, VersionDecidesTheDefaultsAndTypedFieldsWin) {
  struct Case {
    const char* text;
    std::optional<std::string> frpc_version;
    bool force_tls;
  };
  // Version 0 gets "" for frpc_version and version 3 gets null; both end at 2. A typed force_tls
  // wins over a contrary mirror, which is rewritten to match. A mirror alone sets the typed field.
  const Case cases[] = {
      {R"({"config_version": 0})", "", false},
      {R"({"config_version": 3})", std::nullopt, false},
      {R"({"config_version": 2, "force_tls": true, "env_vars": {"FRPC_FORCE_TLS": "false"}})", std::nullopt, true},
      {R"({"config_version": 2, "env_vars": {"FRPC_FORCE_TLS": "true"}, "unknown": 1})", std::nullopt, true},
  };
  for (const auto& c : cases) {
    write_file(file(), c.text);
    auto config = store_.load();
    ASSERT_TRUE(config.ok()) << c.text << ": " << config.error();
    EXPECT_EQ(config->frpc_version, c.frpc_version) << c.text;
    EXPECT_EQ(config->force_tls, c.force_tls) << c.text;
    EXPECT_EQ(config->env_vars->at("FRPC_FORCE_TLS"), c.force_tls ? "true" : "false") << c.text;
    EXPECT_EQ(config->config_version, 2u);
    // The unknown key is gone from the file, so the load wrote it back.
    EXPECT_EQ(read_file(file()).find("unknown"), std::string::npos);
  }
}

TEST_F(ConfigStoreTest, ArrayFormIsAccepted) {
  // The positions map in order to env_vars, config_version, frpc_version, frpc_filename,
  // dkz_version, force_tls, use_doh and doh_addr, the key order of kFreshFile.
  write_file(file(), R"([{"A": "b"}, 2, "0.60.0", "frpc_linux_amd64", "0.9.0", true, false, "doh.example"])");
  auto config = store_.load();
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->frpc_version, "0.60.0");
  EXPECT_EQ(config->dkz_version, "0.9.0");
  EXPECT_EQ(config->doh_addr, "doh.example");
  EXPECT_EQ(config->env_vars->at("A"), "b");
}

TEST_F(ConfigStoreTest, BadFilesFailAndAreLeftAlone) {
  // In order: a duplicate key, a three-element array, a string where a flag belongs, a negative
  // version, a non-string env value, a bare string, and a cut-off text.
  const char* bad[] = {
      R"({"frpc_version": "a", "frpc_version": "b"})",
      R"([null, 2, null])",
      R"({"force_tls": "true"})",
      R"({"config_version": -1})",
      R"({"env_vars": {"A": 1}})",
      R"("text")",
      R"({"env_vars": )",
  };
  for (const char* text : bad) {
    write_file(file(), text);
    auto config = store_.load();
    ASSERT_FALSE(config.ok()) << text;
    // rfind(prefix, 0) == 0 tests that the error starts with the prefix shared by every text
    // above. The file must still hold the bad bytes.
    EXPECT_EQ(config.error().rfind("解析配置文件失败: ", 0), 0u) << config.error();
    EXPECT_EQ(read_file(file()), text);
  }
  // A lone 0xff byte, never valid in UTF-8, fails under a different prefix from the malformed
  // texts.
  write_file(file(), "{\"doh_addr\": \"\xff\"}");
  auto config = store_.load();
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error().rfind("读取配置文件失败: ", 0), 0u) << config.error();
}

#ifndef _WIN32  // a forked child, a file size limit, inode numbers
// A save that fails part-way (the file size limit stops the write) leaves
// the earlier file whole.
TEST_F(ConfigStoreTest, FailedSaveKeepsTheOldFile) {
  // Creates the file first, so there is an older version for the failed save to keep.
  ASSERT_TRUE(store_.load().ok());
  const std::string before = read_file(file());
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process. A 64-byte limit is far below the 4096-character value.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Config big = default_config();
    big.env_vars.emplace()["LONG"] = std::string(4096, 'x');
    auto status = store_.save(big);
    // The child's exit code carries the result: 0 only when save failed under the save prefix.
    bool reported = !status.ok() && status.error().rfind("保存配置文件失败: ", 0) == 0;
    ::_exit(reported ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed save was not reported";
  EXPECT_EQ(read_file(file()), before);
  // No temporary may be left beside the intact file.
  for (const auto& entry : std::filesystem::directory_iterator(file().parent_path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}
#endif

TEST_F(ConfigStoreTest, OverlappingUpdatesLoseNothing) {
  std::vector<std::thread> writers;
  // Sixteen threads each add five distinct keys through update. A lost update would leave fewer
  // than the 80 keys plus the three mirrors counted below.
  for (int i = 0; i < 16; ++i) {
    writers.emplace_back([this, i] {
      for (int round = 0; round < 5; ++round) {
        // The first update can meet a fresh file whose env_vars is null, hence the emplace
        // fallback.
        auto saved = store_.update([&](Config& config) -> Status {
          auto& env = config.env_vars ? *config.env_vars : config.env_vars.emplace();
          env["KEY_" + std::to_string(i) + "_" + std::to_string(round)] = "v";
          return {};
        });
        ASSERT_TRUE(saved.ok()) << saved.error();
      }
    });
  }
  for (auto& writer : writers) writer.join();
  auto config = store_.load();
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->env_vars->size(), 16u * 5u + 3u);
}

#ifndef _WIN32  // a forked child, a file size limit, inode numbers
// Returns 0 when stat fails. The test takes an unchanged inode as the sign that the file was not
// written.
ino_t inode_of(const std::filesystem::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A file that already holds its migrated record is read, not rewritten; a
// large one (escapes, non-ASCII names) comes back whole.
TEST_F(ConfigStoreTest, MigratedFileIsNotRewrittenWhateverItsSize) {
  ASSERT_TRUE(store_.load().ok());
  // The first load writes the file and the second migrates it; the third must only read.
  ASSERT_TRUE(store_.load().ok());
  const ino_t migrated = inode_of(file());
  ASSERT_TRUE(store_.load().ok());
  EXPECT_EQ(inode_of(file()), migrated) << "an unchanged file was written again";

  Config big = default_config();
  auto& env = big.env_vars.emplace();
  // Each key has a non-ASCII part, and each value a quote, a backslash, a tab and é, to test
  // escaping on the way out and back.
  for (int i = 0; i < 50000; ++i) env[fmt::format("VAR_{}_名", i)] = fmt::format("v\"{}\\\t\u00e9", i);
  // Migrating before the save leaves the next load nothing to change, so it must not rewrite.
  migrate(big);
  ASSERT_TRUE(store_.save(big).ok());
  const std::string written = read_file(file());
  const ino_t saved = inode_of(file());
  auto loaded = store_.load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, big);
  EXPECT_EQ(inode_of(file()), saved);
  EXPECT_EQ(read_file(file()), written);
  // parse_config on the saved text must give back the escaped value unchanged.
  EXPECT_EQ(parse_config(written)->env_vars->at("VAR_7_名"), "v\"7\\\t\u00e9");
}
#endif

#ifndef _WIN32  // a forked child, a file size limit, inode numbers
// Saves cut short by the end of their process leave temporary files of the
// store's naming; the next save removes those whose process has gone (or
// that are its own), and nothing of any other name.
TEST_F(ConfigStoreTest, StaleTemporariesGoAtTheNextSave) {
  ASSERT_TRUE(store_.load().ok());
  Config big = default_config();
  auto& env = big.env_vars.emplace();
  // 20000 values of 40 bytes make each save long, so a kill often lands mid-write and leaves a
  // temporary behind.
  for (int i = 0; i < 20000; ++i) env["K" + std::to_string(i)] = std::string(40, 'v');
  for (int round = 0; round < 8; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child saves in a loop until it is killed 15, 20, … 50 ms later, one delay per round.
      for (;;) (void)store_.save(big);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15 + 5 * round));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  // A child that exits and is reaped leaves a process number known to be gone.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const auto dir = file().parent_path();
  // Store-named temporaries to be removed: one of a gone process, one of this process.
  const std::vector<std::string> stale = {fmt::format("config.json.{}.3.tmp", gone),
                                          fmt::format("config.json.{}.9.tmp", ::getpid())};
  // Must survive: the parent is alive; a non-numeric counter, another extension, another base name
  // and a negative number are not the store's naming.
  const std::vector<std::string> kept = {fmt::format("config.json.{}.1.tmp", ::getppid()), "config.json.12.x.tmp",
                                         "config.json.bak", "other.json.1.1.tmp", "config.json.-5.1.tmp"};
  for (const auto& name : stale) write_file(dir / name, "{");
  for (const auto& name : kept) write_file(dir / name, "{");

  // Afterwards the folder holds exactly the kept names, config.json and the entries frpc and
  // config. The killed children's temporaries are gone too, since those children were reaped.
  ASSERT_TRUE(store_.save(default_config()).ok());
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) left.insert(entry.path().filename().string());
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert("config.json");
  expected.insert("frpc");
  expected.insert("config");
  EXPECT_EQ(left, expected);
  // default_config() has env_vars null, so the save writes the fresh form.
  EXPECT_EQ(read_file(file()), kFreshFile);
}
#endif

// The store keeps the record of a file it has read or written, but the file
// is the truth: a change by anyone else is read afresh, an old form is
// migrated and written again, and a broken file fails again.
TEST_F(ConfigStoreTest, ChangesBehindTheStoreAreReadAfresh) {
  // Write, migrate, then a plain read leaves the migrated file in place.
  ASSERT_TRUE(store_.load().ok());
  ASSERT_TRUE(store_.load().ok());
  ASSERT_TRUE(store_.load().ok());
  ASSERT_EQ(read_file(file()), kMigratedFresh);

  // A second store on the same folder; its change must reach store_ through the file.
  ConfigStore other(dir_);
  ASSERT_TRUE(other.update([](Config& c) { (*c.env_vars)["A"] = "1"; return Status{}; }).ok());
  auto seen = store_.load();
  ASSERT_TRUE(seen.ok()) << seen.error();
  EXPECT_EQ(seen->env_vars->at("A"), "1");

  // An old form written behind the store is read, migrated and written again, and the key A is
  // gone.
  write_file(file(), R"({"env_vars": {"USE_DOH": "true"}})");
  seen = store_.load();
  ASSERT_TRUE(seen.ok()) << seen.error();
  EXPECT_FALSE(seen->env_vars->contains("A"));
  EXPECT_EQ(seen->use_doh, true);
  EXPECT_NE(read_file(file()), R"({"env_vars": {"USE_DOH": "true"}})") << "the old form was not migrated";

  // The exact migrated bytes written back are still read afresh: use_doh falls back from true to
  // false.
  write_file(file(), kMigratedFresh);
  seen = store_.load();
  ASSERT_TRUE(seen.ok()) << seen.error();
  EXPECT_EQ(seen->use_doh, false);

  // A broken file fails on every load, not just the first; no earlier record is served in its
  // place.
  write_file(file(), "{");
  EXPECT_FALSE(store_.load().ok());
  EXPECT_FALSE(store_.load().ok());
}

}  // namespace
}  // namespace pelmora::settings
