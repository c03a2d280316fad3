/*
 * Turns a page's open or save options into a FileDialogRequest, and writes a filter's extensions
 * as semicolon-separated glob patterns. Save dialogs never pick folders or several files, whatever
 * the options say.
 */
#include "shell/logic/file_dialog.hpp"

#include "shell/logic/plugin_args.hpp"

namespace pelmora::shell {

FileDialogRequest file_dialog_request(const Json& options, bool save) {
  FileDialogRequest request;
  request.save = save;
  // Options that are not an object leave both flags false.
  request.directory = !save && options.is_object() && options.value("directory", false);
  request.multiple = !save && options.is_object() && options.value("multiple", false);
  request.title = text_arg(options, "title").value_or(save ? "Save" : "Open");
  request.default_path = text_arg(options, "defaultPath");
  if (options.is_object() && options.contains("filters") && options["filters"].is_array()) {
    for (const auto& entry : options["filters"]) {
      if (!entry.is_object()) continue;
      // A filter without a name keeps an empty one; extensions that are not strings are dropped.
      FileFilter filter{text_arg(entry, "name").value_or(""), {}};
      if (entry.contains("extensions") && entry["extensions"].is_array())
        for (const auto& ext : entry["extensions"])
          if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
      request.filters.push_back(std::move(filter));
    }
  }
  return request;
}

std::string filter_patterns(const FileFilter& filter) {
  std::string patterns;
  for (const auto& ext : filter.extensions) {
    if (!patterns.empty()) patterns += ';';
    // {"png", "jpg"} gives "*.png;*.jpg"; a filter with no extensions gives an empty string.
    patterns += "*." + ext;
  }
  return patterns;
}

}  // namespace pelmora::shell
