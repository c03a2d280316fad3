/*
 * Checks how file_dialog_request reads the page's JSON options into a dialog request; its bool
 * argument picks a save dialog.
 */
#include "shell/logic/file_dialog.hpp"

#include <gtest/gtest.h>

namespace pelmora::shell {
namespace {

TEST(FileDialog, OptionsAreReadAsThePageGivesThem) {
  // Bad filters are skipped. A non-object entry is dropped and a non-string extension is ignored.
  // A filter with no extensions keeps its name but yields an empty pattern.
  auto open = file_dialog_request(
      Json{{"multiple", true},
           {"title", "选择背景"},
           {"filters",
            Json::array({Json{{"name", "图片"}, {"extensions", {"png", "jpg", 3}}}, "junk", Json{{"name", "全部"}}})}},
      false);
  EXPECT_TRUE(open.multiple);
  EXPECT_FALSE(open.directory);
  EXPECT_EQ(open.title, "选择背景");
  ASSERT_EQ(open.filters.size(), 2u);
  EXPECT_EQ(open.filters[0].name, "图片");
  EXPECT_EQ(filter_patterns(open.filters[0]), "*.png;*.jpg");
  EXPECT_EQ(filter_patterns(open.filters[1]), "");

  // A save dialog picks one file, never a folder.
  auto save = file_dialog_request(Json{{"multiple", true}, {"directory", true}, {"defaultPath", "/tmp/a.log"}}, true);
  EXPECT_FALSE(save.multiple);
  EXPECT_FALSE(save.directory);
  // A missing title falls back to Save or Open, even when the options are not an object at all.
  EXPECT_EQ(save.title, "Save");
  EXPECT_EQ(save.default_path, "/tmp/a.log");
  EXPECT_EQ(file_dialog_request(Json::array(), false).title, "Open");
}

}  // namespace
}  // namespace pelmora::shell
