#include "platform/linux/glib_event_loop.h"

#include <utility>

namespace varnok::platform::linux_layer {

// The source that delivers the message queue: ready whenever a message waits.
struct GlibEventLoop::QueueSource {
  GSource base;
  GlibEventLoop* loop;
};

namespace {

struct TimerSlot {
  GlibEventLoop* loop;
  int id;
};

}  // namespace

GlibEventLoop::GlibEventLoop(GMainContext* context)
    : context_(g_main_context_ref(context ? context : g_main_context_default())),
      mainLoop_(g_main_loop_new(context_, FALSE)) {
  static GSourceFuncs queueFuncs = {&GlibEventLoop::queueReady, &GlibEventLoop::queueCheck,
                                    &GlibEventLoop::queueDispatch, nullptr, nullptr, nullptr};
  queueSource_ = g_source_new(&queueFuncs, sizeof(QueueSource));
  reinterpret_cast<QueueSource*>(queueSource_)->loop = this;
  g_source_set_priority(queueSource_, G_PRIORITY_DEFAULT);
  g_source_set_name(queueSource_, "varnok posted messages");
  g_source_attach(queueSource_, context_);
}

GlibEventLoop::~GlibEventLoop() {
  stopTakingMessages();
  for (auto& [id, source] : timers_) {
    g_source_destroy(source);
    g_source_unref(source);
  }
  timers_.clear();
  g_source_destroy(queueSource_);
  g_source_unref(queueSource_);
  g_main_loop_unref(mainLoop_);
  g_main_context_unref(context_);
}

void GlibEventLoop::setMessageHandler(MessageHandler handler) { messageHandler_ = std::move(handler); }

void GlibEventLoop::setTimerHandler(TimerHandler handler) { timerHandler_ = std::move(handler); }

bool GlibEventLoop::post(Message message) {
  std::lock_guard<std::mutex> lock(queueMutex_);
  if (!accepting_) return false;  // `message` and its payload die with this call
  queue_.push_back(std::move(message));
  // Under the lock: once stopTakingMessages() has run, no poster touches the context any more.
  g_main_context_wakeup(context_);
  return true;
}

void GlibEventLoop::stopTakingMessages() {
  std::deque<Message> dropped;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    accepting_ = false;
    dropped.swap(queue_);
  }
  // `dropped` is destroyed here, outside the lock.
}

bool GlibEventLoop::hasQueued() {
  std::lock_guard<std::mutex> lock(queueMutex_);
  return !queue_.empty();
}

gboolean GlibEventLoop::queueReady(GSource* source, gint* timeout) {
  *timeout = -1;
  return reinterpret_cast<QueueSource*>(source)->loop->hasQueued();
}

gboolean GlibEventLoop::queueCheck(GSource* source) {
  return reinterpret_cast<QueueSource*>(source)->loop->hasQueued();
}

gboolean GlibEventLoop::queueDispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<QueueSource*>(source)->loop->deliverQueued();
  return G_SOURCE_CONTINUE;
}

void GlibEventLoop::deliverQueued() {
  // Only the messages that are here now: what handlers post meanwhile waits for the next
  // iteration, so timers and input are not starved by a busy poster.
  size_t count;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    count = queue_.size();
  }
  for (size_t i = 0; i < count; ++i) {
    Message message;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      if (queue_.empty()) return;  // quit() dropped the rest
      message = std::move(queue_.front());
      queue_.pop_front();
    }
    if (!messageHandler_) continue;
    try {
      messageHandler_(message);
    } catch (...) {
      // A failing handler costs its own message only; the loop goes on.
    }
  }
}

gboolean GlibEventLoop::timerFired(gpointer data) {
  auto* slot = static_cast<TimerSlot*>(data);
  GlibEventLoop* loop = slot->loop;
  if (loop->timerHandler_) {
    try {
      loop->timerHandler_(slot->id);
    } catch (...) {
      // As with messages: the exception ends this tick, not the loop.
    }
  }
  return G_SOURCE_CONTINUE;  // ignored by GLib when the handler killed or restarted the timer
}

void GlibEventLoop::setTimer(int timerId, int periodMs) {
  killTimer(timerId);
  GSource* source = g_timeout_source_new(static_cast<guint>(periodMs > 0 ? periodMs : 0));
  g_source_set_callback(source, &GlibEventLoop::timerFired, new TimerSlot{this, timerId},
                        [](gpointer slot) { delete static_cast<TimerSlot*>(slot); });
  g_source_attach(source, context_);
  timers_[timerId] = source;
}

void GlibEventLoop::killTimer(int timerId) {
  auto it = timers_.find(timerId);
  if (it == timers_.end()) return;
  g_source_destroy(it->second);
  g_source_unref(it->second);
  timers_.erase(it);
}

int GlibEventLoop::run() {
  if (!quitRequested_) g_main_loop_run(mainLoop_);
  return exitCode_;
}

void GlibEventLoop::quit(int exitCode) {
  exitCode_ = exitCode;
  quitRequested_ = true;
  stopTakingMessages();
  g_main_loop_quit(mainLoop_);
}

}  // namespace varnok::platform::linux_layer
