/*
 * Serves the dialog and notification plugins with Win32 calls. Message boxes, the folder browser
 * and the common open and save dialogs are each owned by the calling page's window, and
 * notifications are balloons of a tray icon fetched per call. win32_shell_plugins builds one table
 * from the shared plugins and these.
 */
#include "shell/win32_plugins.hpp"

#include <windows.h>

#include <commdlg.h>
#include <shlobj.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/wide_text.hpp"
#include "shell/logic/file_dialog.hpp"
#include "shell/logic/plugin_args.hpp"
#include "shell/tray_icon.hpp"
#include "shell/win32_window.hpp"

namespace pelmora::shell {
namespace {

// The caller's window, as the dialogs' owner.
HWND owner_of(PluginCall& call) {
  WindowHost* windows = call.host.window_host();
  // No window host, no window for the caller, or one that is not a Win32Window each give a null
  // owner, so the dialog opens unowned.
  auto* window = windows != nullptr ? dynamic_cast<Win32Window*>(windows->find_window(call.caller.window)) : nullptr;
  return window != nullptr ? window->hwnd() : nullptr;
}

std::string utf8_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// A modal message box: ok, or ok and cancel for a question.
void dialog_message(PluginCall& call, bool question) {
  const std::string kind = text_arg(call.args, "kind").value_or("info");
  UINT type = question ? MB_OKCANCEL : MB_OK;
  // Only "warning" and "error" pick their own icons; any other kind, the default "info" included,
  // shows the information icon.
  type |= kind == "warning" ? MB_ICONWARNING : kind == "error" ? MB_ICONERROR : MB_ICONINFORMATION;
  const std::wstring text = wide::widen(text_arg(call.args, "message").value_or(""));
  const std::wstring title = wide::widen(text_arg(call.args, "title").value_or(""));
  const int answer = ::MessageBoxW(owner_of(call), text.c_str(), title.c_str(), type);
  // A question answers true only for OK; cancel or closing the box gives false. A plain message
  // answers null.
  call.ok(question ? Json(answer == IDOK) : Json(nullptr));
}

Json pick_folder(PluginCall& call, const FileDialogRequest& request) {
  const std::wstring title = wide::widen(request.title);
  BROWSEINFOW info{};
  info.hwndOwner = owner_of(call);
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&info);
  if (chosen == nullptr) return nullptr;
  wchar_t path[MAX_PATH] = {};
  // The shell allocated the item list; it is freed before the found flag is checked, so both
  // outcomes release it.
  const bool found = ::SHGetPathFromIDListW(chosen, path) != FALSE;
  ::CoTaskMemFree(chosen);
  if (!found) return nullptr;
  const std::string folder = utf8_path(std::filesystem::path(path));
  // A request for several folders still gets one, wrapped in an array, so the caller sees the same
  // shape as for files.
  return request.multiple ? Json::array({folder}) : Json(folder);
}

void dialog_file(PluginCall& call, bool save) {
  const FileDialogRequest request = file_dialog_request(options_of(call.args), save);
  if (request.directory) return call.ok(pick_folder(call, request));
  // "name\0patterns\0...\0\0"
  std::wstring filters;
  for (const auto& filter : request.filters) {
    filters += wide::widen(filter.name) + L'\0' + wide::widen(filter_patterns(filter)) + L'\0';
  }
  // The extra zero after the last pair ends the list: one filter named N with patterns P gives
  // N\0P\0\0. With no filters, lpstrFilter below stays null.
  if (!filters.empty()) filters += L'\0';
  std::vector<wchar_t> buffer(32768, L'\0');
  std::wstring folder;
  if (request.default_path) {
    const std::filesystem::path path(wide::widen(*request.default_path));
    // Only a save dialog starts with the default path's file name typed in, cut to fit the buffer
    // with its last zero kept. Both dialogs start in its parent folder.
    if (save) {
      const std::wstring name = path.filename().wstring();
      name.copy(buffer.data(), std::min(name.size(), buffer.size() - 1));
    }
    folder = path.has_parent_path() ? path.parent_path().wstring() : std::wstring();
  }
  const std::wstring title = wide::widen(request.title);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner_of(call);
  dialog.lpstrFilter = filters.empty() ? nullptr : filters.c_str();
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrTitle = title.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR |
                 (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST | (request.multiple ? OFN_ALLOWMULTISELECT : 0));
  const bool chosen = save ? ::GetSaveFileNameW(&dialog) != FALSE : ::GetOpenFileNameW(&dialog) != FALSE;
  if (!chosen) return call.ok(nullptr);
  // Several files come as the folder, then each name, each ended by a zero.
  std::vector<std::string> paths;
  const std::wstring first(buffer.data());
  const wchar_t* next = buffer.data() + first.size() + 1;
  // The buffer is zeroed, so after a single path the character past its end is zero and the else
  // branch takes it. Only a multiple selection puts names there, as in
  // "C:\docs\0a.txt\0b.txt\0\0", which gives C:\docs\a.txt and C:\docs\b.txt.
  if (request.multiple && *next != L'\0') {
    for (; *next != L'\0'; next += std::wcslen(next) + 1)
      paths.push_back(utf8_path(std::filesystem::path(first) / next));
  } else {
    paths.push_back(utf8_path(std::filesystem::path(first)));
  }
  // A multiple request always answers an array, even of one path; otherwise the answer is the
  // single path as a string.
  if (request.multiple) return call.ok(Json(paths));
  call.ok(paths.front());
}

}  // namespace

void add_win32_dialog_plugin(PluginTable& table) {
  table.add("plugin:dialog|message", [](PluginCall& call) { dialog_message(call, false); });
  table.add("plugin:dialog|ask", [](PluginCall& call) { dialog_message(call, true); });
  table.add("plugin:dialog|confirm", [](PluginCall& call) { dialog_message(call, true); });
  table.add("plugin:dialog|open", [](PluginCall& call) { dialog_file(call, false); });
  table.add("plugin:dialog|save", [](PluginCall& call) { dialog_file(call, true); });
}

// The balloon asks the user nothing: permission is always granted.
void add_win32_notification_plugin(PluginTable& table, std::function<TrayIcon*()> tray) {
  auto constant = [](Json value) { return [value](PluginCall& call) { call.ok(value); }; };
  table.add("plugin:notification|is_permission_granted", constant(true));
  table.add("plugin:notification|request_permission", constant("granted"));
  table.add("plugin:notification|permission_state", constant("granted"));
  auto notify = [tray](PluginCall& call) {
    const Json& options = options_of(call.args);
    // The icon is asked for at each call, so a tray made or dropped after registration is seen.
    TrayIcon* icon = tray ? tray() : nullptr;
    if (icon == nullptr) return call.error("the notification could not be shown: no tray icon");
    auto shown = icon->notify(text_arg(options, "title").value_or(""), text_arg(options, "body").value_or(""));
    if (!shown) return call.error(shown.error());
    call.ok();
  };
  table.add("plugin:notification|notify", notify);
  table.add("plugin:notification|show", notify);
}

PluginTable win32_shell_plugins(std::function<TrayIcon*()> tray) {
  PluginTable table;
  add_neutral_plugins(table);
  add_window_plugin(table);
  add_webview_plugin(table);
  add_win32_dialog_plugin(table);
  add_win32_notification_plugin(table, std::move(tray));
  return table;
}

}  // namespace pelmora::shell
