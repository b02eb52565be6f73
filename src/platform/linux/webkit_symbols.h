// WebKitGTK 4.1, loaded at run time: the launcher is not linked with it, so that a desktop
// without the engine still starts and can be offered to install it. Every WebKit, JavaScriptCore
// and libsoup function the Linux layer calls goes through one table, typed from the engine's
// own headers and filled from "libwebkit2gtk-4.1.so.0" (which brings JavaScriptCore and libsoup
// with it). The headers' enum constants are used directly; the GObject cast and type macros
// are not (they call the libraries' get_type functions): use the table's get_type functions.
#pragma once

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>

// Every function of the table, by its own name.
#define VARNOK_WEBKIT_FUNCTIONS(X)                                          \
  X(webkit_get_major_version)                                               \
  X(webkit_get_minor_version)                                               \
  X(webkit_cookie_manager_set_persistent_storage)                           \
  X(webkit_javascript_result_get_js_value)                                  \
  X(webkit_navigation_action_get_request)                                   \
  X(webkit_navigation_policy_decision_get_navigation_action)                \
  X(webkit_network_error_quark)                                             \
  X(webkit_policy_decision_ignore)                                          \
  X(webkit_policy_error_quark)                                              \
  X(webkit_response_policy_decision_get_request)                            \
  X(webkit_response_policy_decision_is_main_frame_main_resource)            \
  X(webkit_security_manager_register_uri_scheme_as_cors_enabled)            \
  X(webkit_security_manager_register_uri_scheme_as_secure)                  \
  X(webkit_settings_set_enable_developer_extras)                            \
  X(webkit_settings_set_hardware_acceleration_policy)                       \
  X(webkit_settings_set_javascript_can_open_windows_automatically)          \
  X(webkit_uri_request_get_uri)                                             \
  X(webkit_uri_scheme_request_finish_with_response)                         \
  X(webkit_uri_scheme_request_get_uri)                                      \
  X(webkit_uri_scheme_response_new)                                         \
  X(webkit_uri_scheme_response_set_content_type)                            \
  X(webkit_uri_scheme_response_set_http_headers)                            \
  X(webkit_uri_scheme_response_set_status)                                  \
  X(webkit_user_content_manager_add_script)                                 \
  X(webkit_user_content_manager_new)                                        \
  X(webkit_user_content_manager_register_script_message_handler_in_world)   \
  X(webkit_user_content_manager_unregister_script_message_handler_in_world) \
  X(webkit_user_script_new)                                                 \
  X(webkit_user_script_new_for_world)                                       \
  X(webkit_user_script_unref)                                               \
  X(webkit_web_context_allow_tls_certificate_for_host)                      \
  X(webkit_web_context_get_security_manager)                                \
  X(webkit_web_context_get_website_data_manager)                            \
  X(webkit_web_context_new_with_website_data_manager)                       \
  X(webkit_web_context_register_uri_scheme)                                 \
  X(webkit_web_view_get_type)                                               \
  X(webkit_web_view_evaluate_javascript)                                    \
  X(webkit_web_view_get_context)                                            \
  X(webkit_web_view_get_settings)                                           \
  X(webkit_web_view_get_uri)                                                \
  X(webkit_web_view_load_uri)                                               \
  X(webkit_web_view_reload)                                                 \
  X(webkit_website_data_get_name)                                           \
  X(webkit_website_data_manager_get_type)                                   \
  X(webkit_website_data_manager_fetch)                                      \
  X(webkit_website_data_manager_fetch_finish)                               \
  X(webkit_website_data_manager_get_cookie_manager)                         \
  X(webkit_website_data_manager_remove)                                     \
  X(webkit_website_data_unref)                                              \
  X(jsc_value_is_object)                                                    \
  X(jsc_value_is_string)                                                    \
  X(jsc_value_object_get_property)                                          \
  X(jsc_value_to_string)                                                    \
  X(soup_message_headers_append)                                            \
  X(soup_message_headers_new)                                               \
  X(soup_message_headers_set_content_type)

namespace varnok::platform::linux_layer {

struct WebKitSymbols {
#define VARNOK_WEBKIT_MEMBER(name) decltype(&::name) name = nullptr;
  VARNOK_WEBKIT_FUNCTIONS(VARNOK_WEBKIT_MEMBER)
#undef VARNOK_WEBKIT_MEMBER
};

enum class WebKitLoad { Loaded, LibraryMissing, SymbolMissing, TooOld };

struct WebKitLoadResult {
  WebKitLoad status = WebKitLoad::LibraryMissing;
  // What failed, for a diagnostic (never shown to players): the loader's message, or the name of
  // the function the library lacks.
  std::string detail;
  // The engine's version, once the library opened and told it.
  unsigned major = 0, minor = 0;
};

// The oldest engine the launcher works with.
constexpr unsigned kWebKitMinMajor = 2, kWebKitMinMinor = 40;

// Loads the engine once per process; later calls return the first result (thread: UI only).
// A library that could not be opened at all is looked for again on the next call (it may have
// been installed since); one that opened stays in the process, and so does its result.
const WebKitLoadResult& loadWebKit();

// The function table; only after loadWebKit() returned Loaded.
const WebKitSymbols& webkit();

}  // namespace varnok::platform::linux_layer
