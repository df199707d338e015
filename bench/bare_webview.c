/* The benchmark's baseline: a bare WebKitGTK window of the same size showing the same page from
 * files on disk, with nothing else around it. The page waits for its first command's answer before
 * drawing anything, so a one-line script answers every call with a refusal: the page then shows the
 * sign-in view, the same first screen the client shows without a stored session. A script file
 * given after the page's address answers the calls instead (bench/bare_signed_in.js: a signed-in
 * page with a list of 100 rows). */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    g_printerr("usage: bare_webview file:///path/index.html [answers.js]\n");
    return 2;
  }
  gchar* answers = NULL;
  if (argc > 2 && !g_file_get_contents(argv[2], &answers, NULL, NULL)) {
    g_printerr("bare_webview: cannot read %s\n", argv[2]);
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* refuse = webkit_user_script_new(
      answers != NULL ? answers
                      : "window.addEventListener('tovi:invoke', e => { const id = JSON.parse(e.detail).id;"
                        " setTimeout(() => window.dispatchEvent(new CustomEvent('tovi:reply',"
                        " { detail: JSON.stringify({ id, ok: false, error: 'no core' }) })), 0); });",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  g_free(answers);
  webkit_user_content_manager_add_script(content, refuse);
  webkit_user_script_unref(refuse);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, "user-content-manager", content, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
