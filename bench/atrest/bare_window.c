/* The baseline of the at-rest benchmark: a bare WebKitGTK window that shows the launcher page
 * and nothing else. Undecorated 1280 x 800, centred, RGB(7, 13, 20), the page served from a
 * folder under the same secure scheme and origin as in the launcher, developer extras on (the
 * bench drives the page through the remote inspector), compositing off with "software".
 *
 * Page-world scripts at document start give the page a host that takes its messages and drops
 * them (so the page waits for its host as in the launcher instead of playing its demo) and mark
 * data-rendering. The page's "uiReady" prints "uiReady" on stdout. Closing the window hides it,
 * as the launcher hides to the tray.
 *
 *   bare-window FOLDER software|hardware TITLE
 */
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *folder;

static const char shim[] =
    "(function () {"
    "  var chrome = window.chrome || (window.chrome = {});"
    "  chrome.webview = { postMessage: function (m) {"
    "    if (m && m.cmd === 'uiReady') window.webkit.messageHandlers.bench.postMessage('uiReady');"
    "  } };"
    "})();";

static void serve(WebKitURISchemeRequest *request, gpointer unused) {
  const char *path = webkit_uri_scheme_request_get_path(request);
  if (!path || strstr(path, "..")) {
    GError *error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  char *file_path = g_build_filename(folder, path, NULL);
  GFile *file = g_file_new_for_path(file_path);
  GError *error = NULL;
  GFileInputStream *stream = g_file_read(file, NULL, &error);
  if (!stream) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  } else {
    GFileInfo *info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_SIZE, 0, NULL, NULL);
    char *type = g_content_type_guess(file_path, NULL, 0, NULL);
    char *mime = g_content_type_get_mime_type(type);
    webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream), info ? g_file_info_get_size(info) : -1, mime);
    g_free(mime);
    g_free(type);
    if (info) g_object_unref(info);
    g_object_unref(stream);
  }
  g_object_unref(file);
  g_free(file_path);
}

static void on_message(WebKitUserContentManager *manager, WebKitJavascriptResult *result, gpointer unused) {
  printf("uiReady\n");
  fflush(stdout);
}

static gboolean on_delete(GtkWidget *window, GdkEvent *event, gpointer unused) {
  gtk_widget_hide(window);
  return TRUE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc != 4) {
    g_printerr("usage: bare-window FOLDER software|hardware TITLE\n");
    return 2;
  }
  folder = argv[1];
  gboolean software = strcmp(argv[2], "software") == 0;

  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "varnok", serve, NULL, NULL);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "varnok");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "varnok");

  WebKitUserContentManager *content = webkit_user_content_manager_new();
  char *mark = g_strdup_printf(
      "(function () {"
      "  function mark() { if (!document.documentElement) return false;"
      "    document.documentElement.dataset.rendering = '%s'; return true; }"
      "  if (mark()) return;"
      "  new MutationObserver(function (c, o) { if (mark()) o.disconnect(); }).observe(document, {childList: true});"
      "})();",
      software ? "software" : "hardware");
  const char *scripts[] = {shim, mark};
  for (int i = 0; i < 2; i++) {
    WebKitUserScript *script = webkit_user_script_new(scripts[i], WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  g_free(mark);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), NULL);

  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, NULL));
  WebKitSettings *settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  if (software)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[3]);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_widget_set_size_request(window, 1280, 800);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkCssProvider *css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: rgb(7, 13, 20); }", -1, NULL);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "varnok://launcher.varnok/launcher.html");
  gtk_main();
  return 0;
}
