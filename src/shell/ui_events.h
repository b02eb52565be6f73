// What workers hand to the UI thread: one small struct per kind of message, posted through the
// event loop and delivered to the handler a module registered for its type. Each kind keeps its
// message name (WM_APP_*) as its id. A message posted after the loop has shut down is dropped
// and its payload destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/event_loop.h"
#include "shell/messages.h"

namespace varnok::shell::events {

// WM_APP_PATCH_STATE: the patch session's status changed; the snapshot tells what it is now.
struct PatchState {
  static constexpr unsigned kId = WM_APP_PATCH_STATE;
};
// WM_APP_FEED: one feed document of a feed pass.
struct Feed {
  static constexpr unsigned kId = WM_APP_FEED;
  int index = 0;
  std::string body;
};
// WM_APP_LOGIN_RESULT: the sign-in reply.
struct LoginResult {
  static constexpr unsigned kId = WM_APP_LOGIN_RESULT;
  std::string reply;
};
// WM_APP_SELF_UPDATE: the version document offers a newer launcher.
struct SelfUpdateOffered {
  static constexpr unsigned kId = WM_APP_SELF_UPDATE;
};
// WM_APP_SELF_UPDATE_FAILED: the launcher could not replace itself.
struct SelfUpdateFailed {
  static constexpr unsigned kId = WM_APP_SELF_UPDATE_FAILED;
};
// WM_APP_UPDATE_CHECK: a background version check ended.
struct UpdateChecked {
  static constexpr unsigned kId = WM_APP_UPDATE_CHECK;
  bool ok = false;
  std::int32_t gameVersion = 0;
  std::int32_t launcherVersion = 0;
};
// WM_APP_ACCOUNT: the account reply, with its HTTP status.
struct AccountReply {
  static constexpr unsigned kId = WM_APP_ACCOUNT;
  int status = 0;
  std::string reply;
  std::string token;  // the token the request was made with
};
// WM_APP_OPEN_EMBEDDED: the hand-off reply of a site page to open signed in.
struct OpenEmbedded {
  static constexpr unsigned kId = WM_APP_OPEN_EMBEDDED;
  std::string reply;
};
// WM_APP_TOAST: a short notice for the page.
struct Toast {
  static constexpr unsigned kId = WM_APP_TOAST;
  std::string text;
};
// WM_APP_HERO: a hero request's reply.
struct HeroReply {
  static constexpr unsigned kId = WM_APP_HERO;
  std::string reply;
};
// WM_APP_SIMPLE_REFRESH: the simple launcher asks its install question (again).
struct SimpleRefresh {
  static constexpr unsigned kId = WM_APP_SIMPLE_REFRESH;
};
// Any work for the UI thread, as a closure.
struct Closure {
  static constexpr unsigned kId = WM_APP_CLOSURE;
  std::function<void()> run;
};

// The message that carries `event`.
template <class Event>
platform::Message message(Event event) {
  return platform::Message{Event::kId, std::move(event)};
}

// Posts `event` to the UI thread; false when the loop has shut down (the event is dropped).
template <class Event>
bool post(platform::EventLoop& loop, Event event) {
  return loop.post(message(std::move(event)));
}

}  // namespace varnok::shell::events
