#include "platform/linux/libnotify_notifier.h"

#include <functional>

#include "base/product.h"
#include "platform/linux/desktop_libraries.h"

namespace varnok::platform::linux_layer {
namespace {

constexpr char kInformationIcon[] = "dialog-information";
constexpr gint kExpiredReason = 1;  // the server's "closed" reason for a timed-out notification
constexpr char kServerName[] = "org.freedesktop.Notifications";
// Limits each name call in serverReachable(). They block the caller, and up to two are made, so
// together they can take about 4 seconds.
constexpr int kBusCallTimeoutMs = 2000;

// D-Bus carries only valid UTF-8.
std::string validText(const std::string& text) {
  gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

// A server that reads markup in the body gets the text, not tags of the sender's.
std::string bodyFor(const std::string& text, bool serverReadsMarkup) {
  std::string valid = validText(text);
  // Escaping only where markup is read: "a & b" becomes "a &amp; b", which a plain text server
  // would show literally.
  if (!serverReadsMarkup) return valid;
  gchar* escaped = g_markup_escape_text(valid.c_str(), -1);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

// Asks the bus daemon itself; an error or a timeout counts as no. A reply of another type than
// `type` fails the call, so `check` can unpack without testing. The reply is released afterwards,
// so `check` must not keep it.
bool nameCallSays(GDBusConnection* bus, const char* method, GVariant* args, const GVariantType* type,
                  const std::function<bool(GVariant*)>& check) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method, args, type, G_DBUS_CALL_FLAGS_NONE,
                                                kBusCallTimeoutMs, nullptr, nullptr);
  if (!reply) return false;
  bool yes = check(reply);
  g_variant_unref(reply);
  return yes;
}

// Whether a notification server runs or the bus can start one. libnotify itself logs a warning
// for every call without a server, so the bus is asked first.
bool serverReachable() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  bool running = nameCallSays(bus, "NameHasOwner", g_variant_new("(s)", kServerName), G_VARIANT_TYPE("(b)"),
                              [](GVariant* reply) {
                                gboolean owned = FALSE;
                                g_variant_get(reply, "(b)", &owned);
                                return owned != FALSE;
                              });
  bool startable = running || nameCallSays(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"),
                                           [](GVariant* reply) {
                                             GVariant* names = g_variant_get_child_value(reply, 0);
                                             gsize count = 0;
                                             // The array is ours but its strings belong to
                                             // `names`: only the array is freed, and `names` must
                                             // live until the search is done.
                                             const gchar** list = g_variant_get_strv(names, &count);
                                             bool found = g_strv_contains(list, kServerName);
                                             g_free(list);
                                             g_variant_unref(names);
                                             return found;
                                           });
  g_object_unref(bus);
  return startable;
}

}  // namespace

// Without the library there are no balloons, as without a notification server.
LibnotifyNotifier::LibnotifyNotifier() {
  const LibnotifyFunctions* notify = libnotifyLibrary();
  // initialised_ is set only if this object did the initialising, so that the destructor does not
  // shut down a libnotify that was already in use.
  if (notify && !notify->notify_is_initted()) initialised_ = notify->notify_init(base::product::kProductName);
}

LibnotifyNotifier::~LibnotifyNotifier() {
  handler_ = nullptr;
  if (notification_) {
    // Something else may still hold a reference to the notification, and a later "closed" signal
    // would then reach a destroyed notifier.
    g_signal_handlers_disconnect_by_data(notification_, this);
    g_object_unref(notification_);
  }
  if (initialised_) libnotifyLibrary()->notify_uninit();
}

bool LibnotifyNotifier::show(const std::string& title, const std::string& text, bool opensLauncher) {
  const LibnotifyFunctions* notify = libnotifyLibrary();
  if (!notify || !notify->notify_is_initted() || !serverReachable()) return false;
  GList* caps = notify->notify_get_server_caps();
  if (!caps) return false;
  bool markup = g_list_find_custom(caps, "body-markup", reinterpret_cast<GCompareFunc>(g_strcmp0)) != nullptr;
  g_list_free_full(caps, g_free);

  std::string summary = validText(title);
  std::string body = bodyFor(text, markup);
  if (!notification_) {
    notification_ = notify->notify_notification_new(summary.c_str(), body.c_str(), kInformationIcon);
    g_signal_connect(notification_, "closed", G_CALLBACK(&LibnotifyNotifier::onClosed), this);
  } else {
    notify->notify_notification_update(notification_, summary.c_str(), body.c_str(), kInformationIcon);
  }
  // The one notification is reused: the action of the last balloon goes with it.
  notify->notify_notification_clear_actions(notification_);
  if (opensLauncher)
    notify->notify_notification_add_action(notification_, "default", actionLabel_.c_str(),
                                           &LibnotifyNotifier::onDefaultAction, this, nullptr);

  GError* error = nullptr;
  bool shown = notify->notify_notification_show(notification_, &error);
  if (error) g_error_free(error);
  return shown;
}

void LibnotifyNotifier::onDefaultAction(NotifyNotification*, char*, void* self) {
  auto* me = static_cast<LibnotifyNotifier*>(self);
  // The handler may be unset, and calling an empty std::function throws.
  if (me->handler_) me->handler_(Event::Clicked);
}

// Only a timeout is reported; a notification closed for another reason, such as the user
// dismissing it, raises no event.
void LibnotifyNotifier::onClosed(NotifyNotification* notification, void* self) {
  auto* me = static_cast<LibnotifyNotifier*>(self);
  // A notification exists only when the library loaded.
  if (libnotifyLibrary()->notify_notification_get_closed_reason(notification) == kExpiredReason && me->handler_)
    me->handler_(Event::Expired);
}

}  // namespace varnok::platform::linux_layer
