// The web window on Linux: an undecorated GTK window holding one WebKitGTK view.
#include "platform/web_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>

#include "platform/linux/gui_thread.h"
#include "platform/web_bridge.h"

namespace norva::platform {
namespace {

constexpr const char* kMessageHandler = "norva";

// How long the window waits for the page's first load before it shows anyway.
constexpr guint kShowBoundMs = 1000;

void AddScript(WebKitUserContentManager* content, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// `art` in the middle of a transparent square, so that the window manager does not
// stretch it.
GdkPixbuf* Squared(GdkPixbuf* art) {
  const int w = gdk_pixbuf_get_width(art), h = gdk_pixbuf_get_height(art);
  const int side = std::max(w, h);
  GdkPixbuf* square = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side);
  gdk_pixbuf_fill(square, 0);
  gdk_pixbuf_copy_area(art, 0, 0, w, h, square, (side - w) / 2, (side - h) / 2);
  return square;
}

// The window icon from its PNG image; null when the image cannot be read.
GdkPixbuf* IconFrom(std::string_view png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                               png.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);  // always, to free its state
  GdkPixbuf* art = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  GdkPixbuf* icon = art ? Squared(art) : nullptr;
  g_object_unref(loader);
  return icon;
}

// The browser profile in `folder`: its stored data and its caches side by side.
WebKitWebContext* ContextIn(const std::string& folder) {
  const char* base = folder.empty() ? nullptr : folder.c_str();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", base, "base-cache-directory", base, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  return context;
}

GdkRGBA Rgba(std::uint32_t rgb) {
  return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1.0};
}

// The window's own background, under the view, in `rgb`.
void PaintWindow(GtkWidget* window, std::uint32_t rgb) {
  GtkCssProvider* css = gtk_css_provider_new();
  char rule[64];
  std::snprintf(rule, sizeof rule, "window { background-color: #%06X; }", rgb & 0xFFFFFF);
  gtk_css_provider_load_from_data(css, rule, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

class GtkWebShell final : public WebShell {
 public:
  explicit GtkWebShell(const Options& options);
  ~GtkWebShell() override;

  void Bind(std::string_view name, Binding fn) override;
  void Navigate(std::string_view url) override;
  void Eval(std::string_view script) override;
  void Dispatch(std::function<void()> fn) override { gui::Post(std::move(fn)); }
  void SetTitle(std::string_view title) override;
  void Minimize() override;
  void StartDrag() override;
  void Close() override;
  void Destroy() override;
  void Run() override;

 private:
  void call(int id, const std::string& name, const std::string& args);
  void settle(int id, const Expected<std::string>& result);

  static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self);
  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self);
  static void OnDestroy(GtkWidget*, gpointer self);
  static void OnLoad(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean OnPolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer self);
  // The view shows a document from the folder of the page it was sent to.
  bool onPage() const;
  static gboolean OnShowBound(gpointer self);
  void show();

  GtkWidget* window_;
  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  GMainLoop* loop_;
  BoundFunctions bindings_;
  std::string pageFolder_;  // of the page navigate() was given
  bool gone_ = false;       // only touched on the UI thread, like everything here
  bool running_ = false;
  bool loaded_ = false;
  guint showBound_ = 0;
};

GtkWebShell::GtkWebShell(const Options& options)
    : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
      content_(webkit_user_content_manager_new()),
      loop_(g_main_loop_new(nullptr, FALSE)) {
  WebKitWebContext* context = ContextIn(options.userDataFolder);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options.debug);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content_, "settings", settings,
                                       nullptr));
  g_object_unref(settings);
  g_object_unref(context);
  // No white view and window before the page has painted.
  const GdkRGBA background = Rgba(options.background);
  webkit_web_view_set_background_color(view_, &background);
  PaintWindow(window_, options.background);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoad), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnPolicy), this);
  // Nothing dropped on the window reaches the page or leads the view away.
  gtk_drag_dest_unset(GTK_WIDGET(view_));

  g_signal_connect(content_, (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(OnMessage), this);
  webkit_user_content_manager_register_script_message_handler(content_, kMessageHandler);
  AddScript(content_,
            BridgeScript("(message) => window.webkit.messageHandlers.norva.postMessage(message)"));

  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, options.title.c_str());
  // The page draws its own title bar; the taskbar still minimises, restores and closes.
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_move(window, options.left, options.top);
  if (GdkPixbuf* icon = options.iconPng.empty() ? nullptr : IconFrom(options.iconPng)) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  gtk_widget_set_size_request(GTK_WIDGET(view_), options.width, options.height);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Keyboard input goes to the page whenever the window has the focus.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  if (options.debug) g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
}

GtkWebShell::~GtkWebShell() {
  if (showBound_) g_source_remove(showBound_);
  if (!gone_) gtk_widget_destroy(window_);
  g_object_unref(content_);
  g_main_loop_unref(loop_);
}

void GtkWebShell::Bind(std::string_view name, Binding fn) {
  AddScript(content_, BindScript(name));
  bindings_.Add(name, std::move(fn));
}

void GtkWebShell::Navigate(std::string_view url) {
  if (gone_) return;
  pageFolder_ = PageFolder(url);
  webkit_web_view_load_uri(view_, std::string(url).c_str());
}

// Only the page itself gets the launcher's scripts and what they carry.
void GtkWebShell::Eval(std::string_view script) {
  if (gone_ || !onPage()) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkWebShell::SetTitle(std::string_view title) {
  if (gone_) return;
  gtk_window_set_title(GTK_WINDOW(window_), std::string(title).c_str());
}

void GtkWebShell::Minimize() {
  if (!gone_) gtk_window_iconify(GTK_WINDOW(window_));
}

void GtkWebShell::StartDrag() {
  if (gone_) return;
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window_)));
  if (!pointer) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The page asks on its button press, so the button is still down: the window manager
  // takes the pointer from here, as it does for a caption.
  gtk_window_begin_move_drag(GTK_WINDOW(window_), GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

void GtkWebShell::Close() {
  if (!gone_) gtk_window_close(GTK_WINDOW(window_));
}

void GtkWebShell::Destroy() {
  if (!gone_) gtk_widget_destroy(window_);
}

// The window shows once the page has loaded, so that its first frame is the page's, or
// after a short bound when the page is slow.
void GtkWebShell::Run() {
  if (gone_) return;
  running_ = true;
  if (loaded_) {
    show();
  } else {
    showBound_ = g_timeout_add(kShowBoundMs, OnShowBound, this);
  }
  g_main_loop_run(loop_);
}

void GtkWebShell::show() {
  if (showBound_) g_source_remove(showBound_);
  showBound_ = 0;
  if (!gone_ && !gtk_widget_get_visible(window_)) gtk_widget_show_all(window_);
}

void GtkWebShell::OnLoad(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto& shell = *static_cast<GtkWebShell*>(self);
  if (event != WEBKIT_LOAD_FINISHED) return;
  shell.loaded_ = true;
  if (shell.running_) shell.show();
}

bool GtkWebShell::onPage() const {
  const char* document = webkit_web_view_get_uri(view_);
  return FromPageFolder(document ? document : "", pageFolder_);
}

// The window is the page's alone: the view never leaves the page's folder, whoever asks
// (a link, a script, a dropped address), and opens no other windows.
gboolean GtkWebShell::OnPolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer self) {
  auto& shell = *static_cast<GtkWebShell*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* to = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (FromPageFolder(to ? to : "", shell.pageFolder_)) return FALSE;  // the default: use
  } else if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean GtkWebShell::OnShowBound(gpointer self) {
  auto& shell = *static_cast<GtkWebShell*>(self);
  shell.showBound_ = 0;
  shell.show();
  return G_SOURCE_REMOVE;
}

void GtkWebShell::call(int id, const std::string& name, const std::string& args) {
  settle(id, bindings_.Call(name, args));
}

void GtkWebShell::settle(int id, const Expected<std::string>& result) {
  Eval(SettleScript(id, result));
}

void GtkWebShell::OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* message,
                            gpointer self) {
  auto& shell = *static_cast<GtkWebShell*>(self);
  // The bridge is in the top frame only, so the sender is the view's current document.
  if (!shell.onPage()) return;
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_array(value)) return;
  JSCValue* parts[3];
  for (guint i = 0; i < 3; ++i) parts[i] = jsc_value_object_get_property_at_index(value, i);
  if (jsc_value_is_number(parts[0]) && jsc_value_is_string(parts[1]) &&
      jsc_value_is_string(parts[2])) {
    char* name = jsc_value_to_string(parts[1]);
    char* args = jsc_value_to_string(parts[2]);
    shell.call(jsc_value_to_int32(parts[0]), name, args);
    g_free(name);
    g_free(args);
  }
  for (JSCValue* part : parts) g_object_unref(part);
}

gboolean GtkWebShell::OnKey(GtkWidget*, GdkEventKey* event, gpointer self) {
  if (event->keyval != GDK_KEY_F12) return FALSE;
  webkit_web_inspector_show(webkit_web_view_get_inspector(static_cast<GtkWebShell*>(self)->view_));
  return TRUE;
}

void GtkWebShell::OnDestroy(GtkWidget*, gpointer self) {
  auto& shell = *static_cast<GtkWebShell*>(self);
  shell.gone_ = true;
  g_main_loop_quit(shell.loop_);
}

// A view that is made and dropped at once: proves that WebKitGTK works here without
// starting any of its processes.
bool CanMakeView() {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  GtkWidget* view = webkit_web_view_new_with_context(context);
  const bool made = view != nullptr;
  if (made) {
    g_object_ref_sink(view);
    gtk_widget_destroy(view);
    g_object_unref(view);
  }
  g_object_unref(context);
  return made;
}

Screen ReadPrimaryScreen() {
  Screen screen;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    screen.left = area.x;
    screen.top = area.y;
    screen.width = area.width;
    screen.height = area.height;
  }
  // GTK counts in pixels already scaled by the screen's scale factor: only the font DPI
  // (in 1024ths, -1 when the system sets none) can still ask for larger windows.
  int xft_dpi = -1;
  g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &xft_dpi, nullptr);
  if (xft_dpi > 0) screen.dpi = (xft_dpi + 512) / 1024;
  return screen;
}

}  // namespace

Expected<std::unique_ptr<WebShell>> CreateWebShell(const WebShell::Options& options) {
  if (!gui::OnGuiThread()) {
    return std::unexpected(Error::New("windows are made on the main thread only"));
  }
  if (!gui::Available()) return std::unexpected(Error::New("no display"));
  return std::make_unique<GtkWebShell>(options);
}

bool WebViewAvailable() {
  if (!gui::Available()) return false;
  return gui::Call<bool>(CanMakeView);
}

Screen PrimaryScreen() {
  if (!gui::Available()) return {};
  return ReadPrimaryScreen();
}

}  // namespace norva::platform
