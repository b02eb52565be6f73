// The optional desktop libraries, loaded at run time on first use instead of being linked: the
// tray icon (libayatana-appindicator3), the balloons (libnotify) and the keyring (libsecret).
// Each table is typed from the library's own headers; a desktop without the library (or with
// one that lacks a function) gets no table, and the launcher does without, as it does when the
// desktop has no tray host, no notification server or no Secret Service.
#pragma once

#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <libsecret/secret.h>

#define VARNOK_APPINDICATOR_FUNCTIONS(X)         \
  X(app_indicator_new_with_path)                 \
  X(app_indicator_set_menu)                      \
  X(app_indicator_set_secondary_activate_target) \
  X(app_indicator_set_status)                    \
  X(app_indicator_set_title)

#define VARNOK_LIBNOTIFY_FUNCTIONS(X)      \
  X(notify_get_server_caps)                \
  X(notify_init)                           \
  X(notify_is_initted)                     \
  X(notify_notification_add_action)        \
  X(notify_notification_clear_actions)     \
  X(notify_notification_get_closed_reason) \
  X(notify_notification_new)               \
  X(notify_notification_show)              \
  X(notify_notification_update)            \
  X(notify_uninit)

// The varargs forms of libsecret cannot be called through a pointer: the attributes go in a
// GHashTable to the "v" forms.
#define VARNOK_LIBSECRET_FUNCTIONS(X) \
  X(secret_item_get_secret)           \
  X(secret_password_clearv_sync)      \
  X(secret_password_store_finish)     \
  X(secret_password_storev)           \
  X(secret_service_get)               \
  X(secret_service_get_finish)        \
  X(secret_service_search)            \
  X(secret_service_search_finish)     \
  X(secret_value_get_text)            \
  X(secret_value_unref)

#define VARNOK_DESKTOP_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;

namespace varnok::platform::linux_layer {

struct AppIndicatorFunctions {
  VARNOK_APPINDICATOR_FUNCTIONS(VARNOK_DESKTOP_LIBRARY_MEMBER)
};
struct LibnotifyFunctions {
  VARNOK_LIBNOTIFY_FUNCTIONS(VARNOK_DESKTOP_LIBRARY_MEMBER)
};
struct LibsecretFunctions {
  VARNOK_LIBSECRET_FUNCTIONS(VARNOK_DESKTOP_LIBRARY_MEMBER)
};

// Loaded on the first call, then the same answer for the process's life; null without the
// library or with one that lacks a function.
const AppIndicatorFunctions* appIndicatorLibrary();  // "libayatana-appindicator3.so.1"
const LibnotifyFunctions* libnotifyLibrary();        // "libnotify.so.4"
const LibsecretFunctions* libsecretLibrary();        // "libsecret-1.so.0"

}  // namespace varnok::platform::linux_layer

#undef VARNOK_DESKTOP_LIBRARY_MEMBER
