#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

// The dialog plugin's file dialogs as every backend reads their options.
namespace pelmora::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialogRequest {
  bool save = false, directory = false, multiple = false;
  std::string title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

// "plugin:dialog|open" and "plugin:dialog|save" options; entries of the
// wrong type are skipped.
FileDialogRequest file_dialog_request(const Json& options, bool save);

// "*.png;*.jpg": the patterns of a filter, one for each extension.
std::string filter_patterns(const FileFilter& filter);

}  // namespace pelmora::shell
