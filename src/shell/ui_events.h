// What workers hand to the UI thread: one small struct per kind of message, posted through the
// event loop and delivered to the handler a module registered for its type. Each kind's id is
// its EventId. A message posted after the loop has shut down is dropped and its payload destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/event_loop.h"

namespace varnok::shell::events {

// The kinds of message posted to the UI thread (platform::Message::id).
enum class EventId : unsigned {
  PatchState = 1,
  Feed,
  LoginResult,
  SelfUpdateOffered,
  SelfUpdateFailed,
  UpdateChecked,
  AccountReply,
  OpenEmbedded,
  Toast,
  HeroReply,
  SimpleRefresh,
  Closure,
};

constexpr unsigned idOf(EventId id) { return static_cast<unsigned>(id); }

// the patch session's status changed; the snapshot tells what it is now.
struct PatchState {
  static constexpr unsigned kId = idOf(EventId::PatchState);
};
// one feed document of a feed pass.
struct Feed {
  static constexpr unsigned kId = idOf(EventId::Feed);
  int index = 0;
  std::string body;
};
// the sign-in reply.
struct LoginResult {
  static constexpr unsigned kId = idOf(EventId::LoginResult);
  std::string reply;
};
// the version document offers a newer launcher.
struct SelfUpdateOffered {
  static constexpr unsigned kId = idOf(EventId::SelfUpdateOffered);
};
// the launcher could not replace itself.
struct SelfUpdateFailed {
  static constexpr unsigned kId = idOf(EventId::SelfUpdateFailed);
};
// a background version check ended.
struct UpdateChecked {
  static constexpr unsigned kId = idOf(EventId::UpdateChecked);
  bool ok = false;
  std::int32_t gameVersion = 0;
  std::int32_t launcherVersion = 0;
};
// the account reply, with its HTTP status.
struct AccountReply {
  static constexpr unsigned kId = idOf(EventId::AccountReply);
  int status = 0;
  std::string reply;
  std::string token;  // the token the request was made with
};
// the hand-off reply of a site page to open signed in.
struct OpenEmbedded {
  static constexpr unsigned kId = idOf(EventId::OpenEmbedded);
  std::string reply;
};
// a short notice for the page.
struct Toast {
  static constexpr unsigned kId = idOf(EventId::Toast);
  std::string text;
};
// a hero request's reply.
struct HeroReply {
  static constexpr unsigned kId = idOf(EventId::HeroReply);
  std::string reply;
};
// the simple launcher asks its install question (again).
struct SimpleRefresh {
  static constexpr unsigned kId = idOf(EventId::SimpleRefresh);
};
// Any work for the UI thread, as a closure.
struct Closure {
  static constexpr unsigned kId = idOf(EventId::Closure);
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
