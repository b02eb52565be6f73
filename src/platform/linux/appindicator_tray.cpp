#include "platform/linux/appindicator_tray.h"

#include "base/files.h"
#include "base/private_folder.h"
#include "platform/linux/app_icon.h"
#include "platform/linux/desktop_libraries.h"
#include "platform/linux/gtk_main_window.h"

namespace varnok::platform::linux_layer {
namespace {

// The icon name is the application id; the host finds "<name>.png" in the icon folder.
constexpr const char* kIconName = kMainWindowAppId;
// A themed icon for when our own image cannot be written.
constexpr char kFallbackIconName[] = "applications-games";

GtkWidget* addItem(GtkWidget* menu, const char* label, GCallback onActivate, gpointer self) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  g_signal_connect(item, "activate", onActivate, self);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

}  // namespace

AppIndicatorTray::AppIndicatorTray(std::string iconFolder) : iconFolder_(std::move(iconFolder)) {}

AppIndicatorTray::~AppIndicatorTray() {
  remove();
  handler_ = nullptr;
}

bool AppIndicatorTray::add(const std::string& tooltip) {
  if (indicator_) return true;
  // Without the library there is no icon, as without a bus.
  const AppIndicatorFunctions* appIndicator = appIndicatorLibrary();
  if (!appIndicator) return false;
  // Without a session bus there is nobody to show the icon, and the library would log warnings.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  g_object_unref(bus);

  std::string iconFile = iconFolder_ + "/" + kIconName + ".png";
  std::string png = appIconPng();
  // The folder lies in the private data folder; the tray host runs as the same user.
  bool ownIcon = !png.empty() && base::files::ensurePrivateFolder(iconFolder_) && base::files::writeFileAtomic(iconFile, png, 0600);

  indicator_ = appIndicator->app_indicator_new_with_path(kMainWindowAppId, ownIcon ? kIconName : kFallbackIconName,
                                                         APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                         ownIcon ? iconFolder_.c_str() : nullptr);
  if (!indicator_) return false;

  // The tray hosts show the menu themselves; its first item is also the icon's activation.
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  GtkWidget* open = addItem(menu_, openLabel_.c_str(), G_CALLBACK(&AppIndicatorTray::onOpenActivated), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
  addItem(menu_, exitLabel_.c_str(), G_CALLBACK(&AppIndicatorTray::onExitActivated), this);
  gtk_widget_show_all(menu_);

  appIndicator->app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  appIndicator->app_indicator_set_secondary_activate_target(indicator_, open);
  appIndicator->app_indicator_set_title(indicator_, tooltip.c_str());
  appIndicator->app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return true;
}

void AppIndicatorTray::remove() {
  if (deliverSource_) g_source_remove(deliverSource_);
  deliverSource_ = 0;
  queued_.clear();
  if (indicator_) {
    appIndicatorLibrary()->app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    indicator_ = nullptr;
  }
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
    menu_ = nullptr;
  }
}

void AppIndicatorTray::setTooltip(const std::string& tooltip) {
  // An indicator exists only when the library loaded.
  if (indicator_) appIndicatorLibrary()->app_indicator_set_title(indicator_, tooltip.c_str());
}

// A menu click may end the tray (Exit): the handler runs after the menu's own signal is done.
void AppIndicatorTray::queue(Event event) {
  queued_.push_back(event);
  if (!deliverSource_) deliverSource_ = g_idle_add(&AppIndicatorTray::deliverQueued, this);
}

gboolean AppIndicatorTray::deliverQueued(gpointer self) {
  auto* me = static_cast<AppIndicatorTray*>(self);
  me->deliverSource_ = 0;
  std::vector<Event> events;
  events.swap(me->queued_);
  for (Event event : events)
    if (me->handler_) me->handler_(event);
  return G_SOURCE_REMOVE;
}

void AppIndicatorTray::onOpenActivated(GtkMenuItem*, gpointer self) {
  static_cast<AppIndicatorTray*>(self)->queue(Event::OpenLauncher);
}

void AppIndicatorTray::onExitActivated(GtkMenuItem*, gpointer self) {
  static_cast<AppIndicatorTray*>(self)->queue(Event::Exit);
}

}  // namespace varnok::platform::linux_layer
