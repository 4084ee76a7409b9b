// The native window on Linux: a GTK window holding one drawing area.
#include "platform/native_window.h"

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>

#include "base/context.h"
#include "platform/linux/cairo_canvas.h"
#include "platform/linux/gui_thread.h"

namespace norva::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kCaptureTimeout = 10s;

class GtkNativeWindow final : public NativeWindow,
                              public std::enable_shared_from_this<GtkNativeWindow> {
 public:
  GtkNativeWindow(NativeWindow::Options options, NativeWindow::Events events);
  ~GtkNativeWindow() override;

  void Run() override;
  void TrackLeave() override {}  // GTK reports every leave
  void SetHandCursor(bool hand) override;
  int ClientWidth() override;
  void Invalidate() override;
  void SetTitle(std::string_view title) override;
  void Close() override;
  Expected<Image> Capture() override;

 private:
  // Runs `fn` on the GTK thread while the window is there.
  void whileThere(std::function<void(GtkNativeWindow&)> fn);

  static gboolean OnDraw(GtkWidget* area, cairo_t* cr, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnLeave(GtkWidget*, GdkEventCrossing*, gpointer self);
  static gboolean OnTimer(gpointer self);
  static void OnDestroy(GtkWidget*, gpointer self);

  const Options options_;
  const Events events_;
  GtkWidget* window_;
  GtkWidget* area_;
  GMainLoop* loop_;
  GdkCursor* hand_ = nullptr;
  guint timer_ = 0;
  std::atomic<bool> gone_{false};
  // A repaint already handed over and not yet asked of GTK: later requests ride along.
  std::atomic<bool> repaintPending_{false};
};

GtkNativeWindow::GtkNativeWindow(NativeWindow::Options options, NativeWindow::Events events)
    : options_(std::move(options)),
      events_(std::move(events)),
      window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
      area_(gtk_drawing_area_new()),
      loop_(g_main_loop_new(nullptr, FALSE)) {
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, options_.title.c_str());
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_widget_set_size_request(area_, options_.width, options_.height);
  gtk_widget_add_events(area_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                   GDK_BUTTON_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK);
  gtk_container_add(GTK_CONTAINER(window_), area_);
  g_signal_connect(area_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(area_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(area_, "button-release-event", G_CALLBACK(OnButtonRelease), this);
  g_signal_connect(area_, "leave-notify-event", G_CALLBACK(OnLeave), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
}

GtkNativeWindow::~GtkNativeWindow() {
  // The last reference may go on any thread, after the loop ended: nothing of GTK here
  // but the loop record, which is thread-safe.
  g_main_loop_unref(loop_);
}

void GtkNativeWindow::Run() {
  if (gone_) return;
  gtk_widget_show_all(window_);
  if (options_.timerPeriod > 0ms) {
    timer_ = g_timeout_add(options_.timerPeriod.count(), OnTimer, this);
  }
  g_main_loop_run(loop_);
}

void GtkNativeWindow::SetHandCursor(bool hand) {
  GdkWindow* surface = gtk_widget_get_window(area_);
  if (gone_ || !surface) return;
  if (hand && !hand_) hand_ = gdk_cursor_new_from_name(gdk_window_get_display(surface), "pointer");
  gdk_window_set_cursor(surface, hand ? hand_ : nullptr);
}

int GtkNativeWindow::ClientWidth() {
  return gone_ ? 0 : gtk_widget_get_allocated_width(area_);
}

void GtkNativeWindow::whileThere(std::function<void(GtkNativeWindow&)> fn) {
  if (gone_) return;
  gui::Post([self = shared_from_this(), fn = std::move(fn)] {
    if (!self->gone_) fn(*self);
  });
}

void GtkNativeWindow::Invalidate() {
  if (repaintPending_.exchange(true)) return;
  whileThere([](GtkNativeWindow& w) {
    w.repaintPending_ = false;
    gtk_widget_queue_draw(w.area_);
  });
}

void GtkNativeWindow::SetTitle(std::string_view title) {
  whileThere([title = std::string(title)](GtkNativeWindow& w) {
    gtk_window_set_title(GTK_WINDOW(w.window_), title.c_str());
  });
}

void GtkNativeWindow::Close() {
  whileThere([](GtkNativeWindow& w) { gtk_widget_destroy(w.window_); });
}

gboolean GtkNativeWindow::OnDraw(GtkWidget* area, cairo_t* cr, gpointer self) {
  CairoCanvas canvas(cr);
  static_cast<GtkNativeWindow*>(self)->events_.paint(canvas, gtk_widget_get_allocated_width(area),
                                                     gtk_widget_get_allocated_height(area));
  return TRUE;
}

gboolean GtkNativeWindow::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self) {
  static_cast<GtkNativeWindow*>(self)->events_.mouseMove(static_cast<int>(event->x),
                                                         static_cast<int>(event->y));
  return TRUE;
}

gboolean GtkNativeWindow::OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self) {
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  static_cast<GtkNativeWindow*>(self)->events_.leftButtonUp(static_cast<int>(event->x),
                                                            static_cast<int>(event->y));
  return TRUE;
}

gboolean GtkNativeWindow::OnLeave(GtkWidget*, GdkEventCrossing*, gpointer self) {
  static_cast<GtkNativeWindow*>(self)->events_.mouseLeave();
  return TRUE;
}

gboolean GtkNativeWindow::OnTimer(gpointer self) {
  static_cast<GtkNativeWindow*>(self)->events_.timer();
  return G_SOURCE_CONTINUE;
}

void GtkNativeWindow::OnDestroy(GtkWidget*, gpointer self) {
  auto& w = *static_cast<GtkNativeWindow*>(self);
  w.gone_ = true;
  if (w.timer_) g_source_remove(w.timer_);
  if (w.hand_) g_object_unref(w.hand_);
  g_main_loop_quit(w.loop_);
}

// One screenshot request: waits for a frame painted on screen, then reads it back.
struct PictureRequest {
  GtkWidget* area;
  Channel<Expected<Image>> result{1};
  gulong handler = 0;
};

Image ImageOf(GdkPixbuf* pixbuf) {
  Image image{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), {}};
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const guchar* p = data + y * stride + x * channels;
      image.pixels.push_back(Rgb{p[0]} << 16 | Rgb{p[1]} << 8 | p[2]);
    }
  }
  return image;
}

void AfterPaint(GdkFrameClock* clock, gpointer data) {
  PictureRequest* capture = static_cast<std::shared_ptr<PictureRequest>*>(data)->get();
  GdkWindow* surface = gtk_widget_get_window(capture->area);
  GdkPixbuf* pixbuf = surface ? gdk_pixbuf_get_from_window(
                                    surface, 0, 0, gtk_widget_get_allocated_width(capture->area),
                                    gtk_widget_get_allocated_height(capture->area))
                              : nullptr;
  if (!pixbuf) {
    // Not viewable yet: try again after the next frame.
    gtk_widget_queue_draw(capture->area);
    return;
  }
  capture->result.TrySend(ImageOf(pixbuf));
  g_object_unref(pixbuf);
  g_signal_handler_disconnect(clock, capture->handler);  // frees `capture` when unclaimed
}

Expected<Image> GtkNativeWindow::Capture() {
  if (gui::OnGuiThread()) return std::unexpected(Error::New("capture on the window's thread"));
  if (gone_) return std::unexpected(Error::New("the window is gone"));
  auto request = std::make_shared<PictureRequest>(area_);
  whileThere([request](GtkNativeWindow& w) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(w.window_);
    if (!clock) {
      request->result.TrySend(std::unexpected(Error::New("the window is not shown")));
      return;
    }
    // The handler owns a reference to the request until it disconnects itself.
    request->handler = g_signal_connect_data(
        clock, "after-paint", G_CALLBACK(AfterPaint), new std::shared_ptr<PictureRequest>(request),
        [](gpointer data, GClosure*) {
          delete static_cast<std::shared_ptr<PictureRequest>*>(data);
        },
        GConnectFlags{});
    gtk_widget_queue_draw(w.area_);
  });
  auto image = request->result.Receive(WithTimeout(Background(), kCaptureTimeout));
  if (!image) return std::unexpected(Error::New("the window was not painted in time"));
  return std::move(*image);
}

}  // namespace

Expected<std::shared_ptr<NativeWindow>> CreateNativeWindow(NativeWindow::Options options,
                                                           NativeWindow::Events events) {
  if (!gui::OnGuiThread()) {
    return std::unexpected(Error::New("windows are made on the main thread only"));
  }
  if (!gui::Available()) return std::unexpected(Error::New("no display"));
  return std::make_shared<GtkNativeWindow>(std::move(options), std::move(events));
}

}  // namespace norva::platform
