// The UI thread's main loop on a GLib main context: messages posted from any thread are queued
// and delivered in order on the context's thread; timers are GLib timeout sources.
#pragma once

#include <glib.h>

#include <deque>
#include <map>
#include <mutex>

#include "platform/event_loop.h"

namespace varnok::platform::linux_layer {

class GlibEventLoop : public EventLoop {
 public:
  // `context` is the UI thread's context; nullptr means the default one (GTK's).
  explicit GlibEventLoop(GMainContext* context = nullptr);
  ~GlibEventLoop() override;
  GlibEventLoop(const GlibEventLoop&) = delete;
  GlibEventLoop& operator=(const GlibEventLoop&) = delete;

  void setMessageHandler(MessageHandler handler) override;
  void setTimerHandler(TimerHandler handler) override;
  bool post(Message message) override;
  void setTimer(int timerId, int periodMs) override;
  void killTimer(int timerId) override;
  // Returns at once when quit() came before it.
  int run() override;
  // Ends run() with the code. From then on the loop takes no messages: posts return false and
  // messages still queued are destroyed undelivered.
  void quit(int exitCode) override;

  GMainContext* context() const { return context_; }

 private:
  struct QueueSource;
  static gboolean queueReady(GSource* source, gint* timeout);
  static gboolean queueCheck(GSource* source);
  static gboolean queueDispatch(GSource* source, GSourceFunc, gpointer);
  static gboolean timerFired(gpointer slot);
  bool hasQueued();
  void deliverQueued();
  void stopTakingMessages();

  GMainContext* context_;
  GMainLoop* mainLoop_;
  GSource* queueSource_;
  MessageHandler messageHandler_;
  TimerHandler timerHandler_;
  std::map<int, GSource*> timers_;
  bool quitRequested_ = false;
  int exitCode_ = 0;

  std::mutex queueMutex_;  // guards queue_ and accepting_
  std::deque<Message> queue_;
  bool accepting_ = true;
};

}  // namespace varnok::platform::linux_layer
