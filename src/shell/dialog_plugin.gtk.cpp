/*
 * Serves the dialog plugin's five commands with GTK dialogs over the calling window: a modal
 * message dialog for message, ask and confirm, and a native file chooser for open and save. In
 * each case the call's reply is moved to the heap and the handler returns at once. The dialog's
 * response signal then answers the reply, frees it and disposes of the dialog.
 */
#include <gtk/gtk.h>

#include <filesystem>

#include "shell/gtk_plugins.hpp"
#include "shell/logic/file_dialog.hpp"
#include "shell/logic/plugin_args.hpp"
#include "shell/web_window.hpp"

namespace pelmora::shell {
namespace fs = std::filesystem;
namespace {

GtkMessageType message_type(const Json& args) {
  // A missing or unknown kind shows an information dialog.
  const std::string kind = text_arg(args, "kind").value_or("info");
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

void dialog_message(PluginCall& call, bool question, const char* ok_label, const char* cancel_label) {
  const Json& args = call.args;
  const std::string text = text_arg(args, "message").value_or("");
  // The message goes through %s, so a percent sign in it is shown rather than read as a format
  // directive.
  GtkWidget* dialog = gtk_message_dialog_new(caller_window(call).window(), GTK_DIALOG_MODAL, message_type(args),
                                             GTK_BUTTONS_NONE, "%s", text.c_str());
  if (auto title = text_arg(args, "title")) gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
  // Only questions get a second button; the caller's cancelLabel and okLabel override the default
  // labels.
  if (question)
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_arg(args, "cancelLabel").value_or(cancel_label).c_str(),
                          GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), text_arg(args, "okLabel").value_or(ok_label).c_str(), GTK_RESPONSE_OK);
  // The call ends before the user answers, so the reply lives on the heap until the response
  // handler deletes it.
  auto* reply = new app::Reply(std::move(call.reply));
  auto* is_question = new bool(question);
  // The question flag rides on the dialog and is freed when the dialog is destroyed, after the
  // handler has read it.
  g_object_set_data_full(G_OBJECT(dialog), "pelmora-question", is_question, [](gpointer p) { delete static_cast<bool*>(p); });
  // Unary plus turns the captureless lambda into a plain function pointer for G_CALLBACK.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* reply = static_cast<app::Reply*>(data);
                     // A question answers true only for the OK button, so No, Cancel or closing
                     // the dialog gives false; a plain message answers null.
                     const bool question = *static_cast<bool*>(g_object_get_data(G_OBJECT(d), "pelmora-question"));
                     (*reply)(question ? Json(response == GTK_RESPONSE_OK) : Json(nullptr));
                     delete reply;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   reply);
  gtk_widget_show(dialog);
}

void dialog_file(PluginCall& call, bool save) {
  const FileDialogRequest request = file_dialog_request(options_of(call.args), save);
  const bool multiple = request.multiple;
  // Save takes precedence over the directory option.
  GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(request.title.c_str(), caller_window(call).window(),
                                                              action, save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(files, multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  // The default path's file name is filled in only when saving; its folder, when it has one, is
  // opened in both modes.
  if (const auto& path = request.default_path) {
    if (save) gtk_file_chooser_set_current_name(files, fs::path(*path).filename().c_str());
    if (fs::path(*path).has_parent_path())
      gtk_file_chooser_set_current_folder(files, fs::path(*path).parent_path().c_str());
  }
  for (const auto& entry : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.name.c_str());
    // Each extension becomes a glob: png gives *.png.
    for (const auto& ext : entry.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(files, filter);
  }
  struct Pending {
    app::Reply reply;
    bool multiple;
  };
  auto* pending = new Pending{std::move(call.reply), multiple};
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* pending = static_cast<Pending*>(data);
                     Json answer = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // Each name is copied into the list and then freed, and the list itself is
                       // freed afterwards.
                       GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       Json list = Json::array();
                       for (GSList* it = names; it != nullptr; it = it->next) {
                         list.push_back(static_cast<char*>(it->data));
                         g_free(it->data);
                       }
                       g_slist_free(names);
                       // A multiple selection answers the whole array; otherwise the answer is the
                       // first name, or null when there is none. Cancel answers null.
                       if (pending->multiple) answer = list;
                       else if (!list.empty()) answer = list[0];
                     }
                     pending->reply(answer);
                     delete pending;
                     // Drops the reference that gtk_file_chooser_native_new returned, once the
                     // reply is sent.
                     g_object_unref(dialog);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

void add_dialog_plugin(PluginTable& table) {
  table.add("plugin:dialog|message", [](PluginCall& call) { dialog_message(call, false, "OK", "Cancel"); });
  table.add("plugin:dialog|ask", [](PluginCall& call) { dialog_message(call, true, "Yes", "No"); });
  table.add("plugin:dialog|confirm", [](PluginCall& call) { dialog_message(call, true, "OK", "Cancel"); });
  table.add("plugin:dialog|open", [](PluginCall& call) { dialog_file(call, false); });
  table.add("plugin:dialog|save", [](PluginCall& call) { dialog_file(call, true); });
}

}  // namespace pelmora::shell
