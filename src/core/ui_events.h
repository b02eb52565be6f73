// What workers hand to the UI thread: one small struct per kind of message, posted through the
// event loop and delivered to the handler a module registered for its type. Each kind's id is
// its EventId; a kind whose payload is a module's own type is declared in that module (the
// sign-in's account::LoginResult). A message posted after the loop has shut down is dropped and
// its payload destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/event_loop.h"

namespace varnok::core::events {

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

// The patch session's status changed; the snapshot tells what it is now.
struct PatchState {
  static constexpr unsigned kId = idOf(EventId::PatchState);
};
// One feed document of a feed pass.
struct Feed {
  static constexpr unsigned kId = idOf(EventId::Feed);
  int index = 0;
  std::string body;
};
// The version document offers a newer launcher.
struct SelfUpdateOffered {
  static constexpr unsigned kId = idOf(EventId::SelfUpdateOffered);
};
// The launcher could not replace itself.
struct SelfUpdateFailed {
  static constexpr unsigned kId = idOf(EventId::SelfUpdateFailed);
};
// A background version check ended.
struct UpdateChecked {
  static constexpr unsigned kId = idOf(EventId::UpdateChecked);
  bool ok = false;
  std::int32_t gameVersion = 0;
  std::int32_t launcherVersion = 0;
};
// The account reply, with its HTTP status.
struct AccountReply {
  static constexpr unsigned kId = idOf(EventId::AccountReply);
  int status = 0;
  nlohmann::json account;  // the reply's document (base::parseDocument), read on the worker
  std::string token;       // the token the request was made with
};
// A site page to open signed in, as its hand-off reply gave it: in the pane, or in the browser.
struct OpenEmbedded {
  static constexpr unsigned kId = idOf(EventId::OpenEmbedded);
  std::string url;
  std::string page;
  bool external = false;
};
// A short notice for the page.
struct Toast {
  static constexpr unsigned kId = idOf(EventId::Toast);
  std::string text;
};
// A hero request's reply: the request's context ("op", "seq", ...) with "net" (a reply with a
// status of 200 arrived) and "body" (its text, ill-formed UTF-8 replaced).
struct HeroReply {
  static constexpr unsigned kId = idOf(EventId::HeroReply);
  nlohmann::json message;
};
// The simple launcher asks its install question (again).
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

}  // namespace varnok::core::events
