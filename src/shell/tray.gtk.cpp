/*
 * Builds an Ayatana AppIndicator tray icon and turns the core's tray menu into a GTK menu. Each
 * call to set_menu replaces the whole menu. A chosen leaf item calls the handler given at
 * construction with that item's id.
 */
#include "shell/tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace pelmora::shell {
namespace {

// Walks the tray menu depth first and recurses for submenus. Only leaf items get an id and an
// "activate" handler; separators and submenu headers have neither. Each leaf keeps its own copy of
// the id on its widget, freed together with the widget. `handler` points at the Tray's `on_item_`,
// so it lives as long as the Tray that owns these menus.
void add_items(Tray::ItemHandler* handler, GtkWidget* menu, const system::TrayMenu& items) {
  for (const auto& item : items) {
    GtkWidget* widget = nullptr;
    if (item.kind == system::TrayItem::Kind::Separator) {
      widget = gtk_separator_menu_item_new();
    } else {
      widget = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      if (item.kind == system::TrayItem::Kind::Submenu) {
        GtkWidget* submenu = gtk_menu_new();
        add_items(handler, submenu, item.children);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
      } else {
        g_object_set_data_full(G_OBJECT(widget), "pelmora-item", g_strdup(item.id.c_str()), g_free);
        // The id is read back from the chosen widget, so one callback serves every item; a missing
        // id reaches the handler as an empty string.
        g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer data) {
                           const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(chosen), "pelmora-item"));
                           (*static_cast<Tray::ItemHandler*>(data))(id != nullptr ? id : "");
                         }),
                         handler);
      }
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
}

}  // namespace

Tray::Tray(const std::string& icon_dir, ItemHandler on_item) : on_item_(std::move(on_item)) {
  indicator_ = app_indicator_new_with_path("com.pm-dkz.app", "pelmora-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                           icon_dir.c_str());
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

Tray::~Tray() {
  if (indicator_ != nullptr) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
}

// Reads the indicator's "connected" property; without an indicator the answer is false.
bool Tray::host_present() const {
  if (indicator_ == nullptr) return false;
  gboolean connected = FALSE;
  g_object_get(indicator_, "connected", &connected, nullptr);
  return connected != FALSE;
}

void Tray::set_menu(const system::TrayMenu& menu) {
  // A new menu is built and shown in full before it replaces the old one on the indicator.
  GtkWidget* fresh = gtk_menu_new();
  add_items(&on_item_, fresh, menu);
  gtk_widget_show_all(fresh);
  app_indicator_set_menu(indicator_, GTK_MENU(fresh));
  // The secondary activation shows the window, like the first menu item.
  GList* children = gtk_container_get_children(GTK_CONTAINER(fresh));
  // The first child becomes the target of the secondary activation, whatever its kind. An empty
  // menu sets no target here.
  if (children != nullptr) app_indicator_set_secondary_activate_target(indicator_, GTK_WIDGET(children->data));
  g_list_free(children);
}

}  // namespace pelmora::shell
