/*
 * Tests the desktop scheme registration: with_default_handler edits the text of a mimeapps.list,
 * and register_scheme writes a .desktop entry under data/applications and names it the scheme's
 * default handler in config/mimeapps.list, after which scheme_registered is true. Registering
 * again changes nothing, no temporary files are left, and a mimeapps.list that is a symbolic link
 * keeps being a link, with its target updated instead.
 */
#include "shell/logic/scheme_registration.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace pelmora::shell {
namespace {

// Cases in order: empty input gets a new [Default Applications] section; a file without that
// section has one appended after a blank line; an existing line for the scheme is replaced in
// place; a section without the line gets it at the section's end, before the next header.
TEST(SchemeRegistration, DefaultHandlerKeepsOtherLines) {
  const std::string mime = "x-scheme-handler/pelmora";
  EXPECT_EQ(with_default_handler("", mime, "p.desktop"), "[Default Applications]\nx-scheme-handler/pelmora=p.desktop\n");
  EXPECT_EQ(with_default_handler("[Added Associations]\ntext/html=b.desktop\n", mime, "p.desktop"),
            "[Added Associations]\ntext/html=b.desktop\n\n[Default Applications]\nx-scheme-handler/pelmora=p.desktop\n");
  EXPECT_EQ(with_default_handler("[Default Applications]\ntext/html=b.desktop\nx-scheme-handler/pelmora=old.desktop\n"
                                 "[Added Associations]\nimage/png=v.desktop\n",
                                 mime, "p.desktop"),
            "[Default Applications]\ntext/html=b.desktop\nx-scheme-handler/pelmora=p.desktop\n"
            "[Added Associations]\nimage/png=v.desktop\n");
  EXPECT_EQ(with_default_handler("[Default Applications]\ntext/html=b.desktop\n[Other]\nx=y\n", mime, "p.desktop"),
            "[Default Applications]\ntext/html=b.desktop\nx-scheme-handler/pelmora=p.desktop\n[Other]\nx=y\n");
}

TEST(SchemeRegistration, WritesEntryAndDefault) {
  testing::TempDir temp;
  // The fields are the scheme, the entry's file name, the display name, the executable, the data
  // folder and the config folder, as the later checks read them.
  SchemeRegistration r{"pelmora", "com.pm-dkz.app.desktop", "Pelmora", "/opt/p dir/pelmora_dkz",
                       temp.path() / "data", temp.path() / "config"};
  testing::write_file(temp.path() / "config" / "mimeapps.list", "[Default Applications]\ntext/html=b.desktop\n");
  // Not registered while the entry is missing, even though mimeapps.list already exists.
  EXPECT_FALSE(scheme_registered(r));
  ASSERT_TRUE(register_scheme(r));
  EXPECT_TRUE(scheme_registered(r));
  const std::string entry = testing::read_file(temp.path() / "data" / "applications" / "com.pm-dkz.app.desktop");
  // The executable path has a space, so Exec quotes it; %u passes the opened URL.
  EXPECT_NE(entry.find("Exec=\"/opt/p dir/pelmora_dkz\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/pelmora;\n"), std::string::npos);
  EXPECT_EQ(testing::read_file(temp.path() / "config" / "mimeapps.list"),
            "[Default Applications]\ntext/html=b.desktop\nx-scheme-handler/pelmora=com.pm-dkz.app.desktop\n");
  // Registering again at the next start changes nothing.
  ASSERT_TRUE(register_scheme(r));
  EXPECT_TRUE(scheme_registered(r));
  // Written through temporary files that leave nothing behind.
  std::vector<std::string> names;
  for (const auto& dir : {temp.path() / "data" / "applications", temp.path() / "config"})
    for (const auto& file : std::filesystem::directory_iterator(dir)) names.push_back(file.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"com.pm-dkz.app.desktop", "mimeapps.list"}));
}

// A mimeapps.list kept elsewhere through a symbolic link stays a link: the
// entry is written into its target, and a file that has it already is left
// as it is.
TEST(SchemeRegistration, WritesThroughALinkedMimeappsList) {
  namespace fs = std::filesystem;
  testing::TempDir temp;
  SchemeRegistration r{"pelmora",          "com.pm-dkz.app.desktop", "Pelmora",
                       "/opt/pelmora_dkz", temp.path() / "data",     temp.path() / "config"};
  const fs::path kept = temp.path() / "dotfiles" / "mimeapps.list";
  const fs::path link = temp.path() / "config" / "mimeapps.list";
  testing::write_file(kept, "[Default Applications]\ntext/html=b.desktop\n");
  fs::create_directories(link.parent_path());
  // config/mimeapps.list is made a symbolic link to a file elsewhere before registering.
  fs::create_symlink(kept, link);
  ASSERT_TRUE(register_scheme(r));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testing::read_file(kept),
            "[Default Applications]\ntext/html=b.desktop\nx-scheme-handler/pelmora=com.pm-dkz.app.desktop\n");
  EXPECT_TRUE(scheme_registered(r));

  // Already registered: neither file is written again.
  const auto entry = temp.path() / "data" / "applications" / "com.pm-dkz.app.desktop";
  // Both times are set back an hour, so any rewrite would move them; equal times after the second
  // call prove neither file was written.
  const auto old_time = fs::last_write_time(kept) - std::chrono::hours(1);
  fs::last_write_time(kept, old_time);
  fs::last_write_time(entry, old_time);
  ASSERT_TRUE(register_scheme(r));
  EXPECT_EQ(fs::last_write_time(kept), old_time);
  EXPECT_EQ(fs::last_write_time(entry), old_time);
  EXPECT_TRUE(fs::is_symlink(link));
}

}  // namespace
}  // namespace pelmora::shell
