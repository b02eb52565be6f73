/*
 * Finds the top-level windows of given processes over an own X connection, tells which have
 * stopped answering, and brings one to the front. Public calls take the mutex, then drain waiting
 * events, which settles open pings and refreshes the server time, and then ask whether a window
 * manager is live. That answer picks the way: the manager's client list and an activation request,
 * or the root's children and direct window calls. Hang detection spans calls: one list() sends a
 * ping, a later one looks at its age.
 */
#include "platform/linux/x11_client_windows.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/files.h"

namespace varnok::platform::linux_layer {
namespace {

// xcb allocates replies with malloc and leaves them to the caller. Null, for a failed request, is
// a valid state.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Waits for the reply. The null error pointer makes xcb discard an error, so a window that went
// simply gives a null reply.
Reply<xcb_get_property_reply_t> takeReply(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
  return {xcb_get_property_reply(connection, cookie, nullptr), &std::free};
}

xcb_get_property_cookie_t requestProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                          xcb_atom_t type, std::uint32_t maxItems) {
  // Sends without waiting, so callers can have several requests under way. The first 0 keeps the
  // property from being deleted; the length counts 32-bit units, not bytes.
  return xcb_get_property(connection, 0, window, property, type, 0, maxItems);
}

// The 32-bit items of a property; empty when it is missing, of another type or the window went.
std::vector<std::uint32_t> items32(const xcb_get_property_reply_t* reply, xcb_atom_t type) {
  // A missing property comes back with type None, and one of another type with its real type and
  // no value, so the type check covers both.
  if (!reply || reply->type != type || reply->format != 32) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  // The value length is in bytes: 12 bytes make 3 items.
  return {values, values + xcb_get_property_value_length(reply) / 4};
}

bool contains(const std::vector<std::uint32_t>& values, std::uint32_t value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Generous bounds for the lists read at once: a property longer than this is read in part.
constexpr std::uint32_t kMaxListedWindows = 1 << 16;
constexpr std::uint32_t kMaxAtoms = 1024;

// A ClientMessage of format 32, as the window manager protocols send them.
xcb_client_message_event_t clientMessage(xcb_window_t window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1,
                                         std::uint32_t d2) {
  // Zeroed first, so the two data items not set below go out as 0.
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = type;
  message.data.data32[0] = d0;
  message.data.data32[1] = d1;
  message.data.data32[2] = d2;
  return message;
}

}  // namespace

// Gives null when there is no display to use: DISPLAY unset or empty, no connection, no such
// screen, or an atom that could not be had.
std::unique_ptr<X11ClientWindows> X11ClientWindows::create() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return nullptr;
  int screenNumber = 0;
  std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(display, &screenNumber));
  // xcb_connect returns an object even when it fails, so this check decides, not a null test.
  if (xcb_connection_has_error(connection.get())) return nullptr;

  xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
  // Steps to the screen DISPLAY names: for ":0.1" it advances once. A number past the last screen
  // runs `rem` down to 0, which ends in null.
  for (int i = 0; i < screenNumber && screen.rem; ++i) xcb_screen_next(&screen);
  if (!screen.rem) return nullptr;
  const xcb_window_t root = screen.data->root;

  Atoms atoms;
  if (!internAtoms(connection.get(), atoms)) return nullptr;
  // Ping answers come back to the root as structure events; the root's property changes carry
  // the server time.
  const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  // Event masks are kept per client, so this leaves the window manager's own selection on the root
  // alone.
  xcb_change_window_attributes(connection.get(), root, XCB_CW_EVENT_MASK, &events);
  xcb_flush(connection.get());
  return std::unique_ptr<X11ClientWindows>(new X11ClientWindows(connection.release(), root, atoms));
}

X11ClientWindows::X11ClientWindows(xcb_connection_t* connection, xcb_window_t root, const Atoms& atoms)
    : connection_(connection), root_(root), atoms_(atoms) {}

X11ClientWindows::~X11ClientWindows() = default;

bool X11ClientWindows::internAtoms(xcb_connection_t* connection, Atoms& atoms) {
  const struct {
    const char* name;
    xcb_atom_t Atoms::*member;
  } table[] = {
      {"WM_PROTOCOLS", &Atoms::wmProtocols},
      {"_NET_WM_PING", &Atoms::netWmPing},
      {"_NET_WM_PID", &Atoms::netWmPid},
      {"_NET_CLIENT_LIST", &Atoms::netClientList},
      {"_NET_SUPPORTING_WM_CHECK", &Atoms::netSupportingWmCheck},
      {"_NET_SUPPORTED", &Atoms::netSupported},
      {"_NET_ACTIVE_WINDOW", &Atoms::netActiveWindow},
  };
  // All requests go out before the first reply is awaited, so the names cost about one round trip
  // together.
  xcb_intern_atom_cookie_t cookies[std::size(table)];
  for (std::size_t i = 0; i < std::size(table); ++i)
    cookies[i] = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(table[i].name)), table[i].name);
  bool complete = true;
  // Goes on after a failure, so that the reply to every cookie is still collected.
  for (std::size_t i = 0; i < std::size(table); ++i) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookies[i], nullptr), &std::free);
    if (reply) atoms.*table[i].member = reply->atom;
    complete = complete && reply;
  }
  return complete;
}

// Handles what has arrived without waiting for more. The caller holds the mutex, as the ping table
// and server time change here.
void X11ClientWindows::drainEvents() {
  while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_.get())) {
    Reply<xcb_generic_event_t> event(raw, &std::free);
    // The top bit marks events made by SendEvent, as ping answers are; without the mask they would
    // match no case.
    switch (event->response_type & 0x7f) {
      case XCB_CLIENT_MESSAGE: {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(raw);
        // An answer is the ping sent back with the root as its window. The third data item still
        // holds the pinged window, which is the key in the table; erasing it lets the next list()
        // start a fresh ping.
        if (message->window == root_ && message->type == atoms_.wmProtocols && message->format == 32 &&
            message->data.data32[0] == atoms_.netWmPing)
          pingSentMs_.erase(message->data.data32[2]);
        break;
      }
      case XCB_PROPERTY_NOTIFY:
        lastServerTime_ = reinterpret_cast<const xcb_property_notify_event_t*>(raw)->time;
        break;
      default:
        // Structure changes, and errors of requests about windows that went meanwhile.
        break;
    }
  }
}

// A window manager is live when the root's _NET_SUPPORTING_WM_CHECK names a window whose own
// property names itself: a window manager that ended leaves the root's properties behind.
X11ClientWindows::WindowManager X11ClientWindows::windowManager() {
  xcb_connection_t* c = connection_.get();
  auto checkCookie = requestProperty(c, root_, atoms_.netSupportingWmCheck, XCB_ATOM_WINDOW, 1);
  auto supportedCookie = requestProperty(c, root_, atoms_.netSupported, XCB_ATOM_ATOM, kMaxAtoms);
  auto clientsCookie = requestProperty(c, root_, atoms_.netClientList, XCB_ATOM_WINDOW, kMaxListedWindows);
  auto check = items32(takeReply(c, checkCookie).get(), XCB_ATOM_WINDOW);
  auto supported = items32(takeReply(c, supportedCookie).get(), XCB_ATOM_ATOM);
  auto clients = items32(takeReply(c, clientsCookie).get(), XCB_ATOM_WINDOW);

  WindowManager wm;
  if (check.empty()) return wm;
  // Has to be a second round trip, since the window to ask comes from the first. If the root names
  // 0x400003, that window's own property must also say 0x400003; a window that went gives an empty
  // list, so not live.
  auto own = items32(takeReply(c, requestProperty(c, check[0], atoms_.netSupportingWmCheck, XCB_ATOM_WINDOW, 1)).get(),
                     XCB_ATOM_WINDOW);
  wm.live = !own.empty() && own[0] == check[0];
  if (!wm.live) return wm;
  wm.takesActiveWindow = contains(supported, atoms_.netActiveWindow);
  // Filled in only past the live check, so a list left by an ended manager is not used.
  wm.clients.assign(clients.begin(), clients.end());
  return wm;
}

std::vector<xcb_window_t> X11ClientWindows::rootChildren() {
  Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(connection_.get(), xcb_query_tree(connection_.get(), root_), nullptr), &std::free);
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  return {children, children + xcb_query_tree_children_length(tree.get())};
}

void X11ClientWindows::sendPing(xcb_window_t window) {
  auto ping = clientMessage(window, atoms_.wmProtocols, atoms_.netWmPing, lastServerTime_, window);
  // With an empty event mask the server delivers the message to the client that created the
  // window. The window id travels in the data so that the answer can be matched.
  xcb_send_event(connection_.get(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
}

std::vector<TopWindow> X11ClientWindows::list(const std::vector<std::uint32_t>& pids) {
  std::lock_guard lock(mutex_);
  xcb_connection_t* c = connection_.get();
  if (xcb_connection_has_error(c)) return {};
  // Comes before the early return, so events do not pile up while no process is asked about, and
  // before the hang check, so answers already here count.
  drainEvents();
  if (pids.empty()) return {};

  // A managed window counts while minimised (unmapped); without a manager only what is shown.
  WindowManager wm = windowManager();
  const bool managed = wm.live;
  const std::vector<xcb_window_t> candidates = managed ? std::move(wm.clients) : rootChildren();

  // Every request first, then every reply: a few round trips whatever the number of windows.
  struct Requests {
    xcb_get_property_cookie_t pid, owner, protocols;
    xcb_get_window_attributes_cookie_t attributes;
  };
  std::vector<Requests> requests;
  requests.reserve(candidates.size());
  for (xcb_window_t window : candidates) {
    Requests r{};
    r.pid = requestProperty(c, window, atoms_.netWmPid, XCB_ATOM_CARDINAL, 1);
    r.owner = requestProperty(c, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
    r.protocols = requestProperty(c, window, atoms_.wmProtocols, XCB_ATOM_ATOM, kMaxAtoms);
    // Left zeroed for managed windows; the reply loop asks for it under the same condition.
    if (!managed) r.attributes = xcb_get_window_attributes(c, window);
    requests.push_back(r);
  }

  // Windows that went leave no ping behind; those of other processes keep theirs for a later
  // call that asks about them.
  std::erase_if(pingSentMs_, [&](const auto& entry) {
    return std::find(candidates.begin(), candidates.end(), entry.first) == candidates.end();
  });

  const std::int64_t now = base::files::monotonicMs();
  std::vector<TopWindow> found;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const xcb_window_t window = candidates[i];
    // The property replies are taken before any window is skipped, so none stays unclaimed in
    // xcb's queue.
    auto pid = items32(takeReply(c, requests[i].pid).get(), XCB_ATOM_CARDINAL);
    auto owner = items32(takeReply(c, requests[i].owner).get(), XCB_ATOM_WINDOW);
    auto protocols = items32(takeReply(c, requests[i].protocols).get(), XCB_ATOM_ATOM);
    bool shown = managed;
    if (!managed) {
      Reply<xcb_get_window_attributes_reply_t> attributes(
          xcb_get_window_attributes_reply(c, requests[i].attributes, nullptr), &std::free);
      shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    // A window with an owner, such as a dialog, is left out, as is one that does not tell its
    // process.
    if (!shown || pid.empty() || !contains(pids, pid[0]) || !owner.empty()) continue;

    TopWindow top;
    top.id = window;
    top.pid = pid[0];
    if (contains(protocols, atoms_.netWmPing)) {
      // An open ping keeps its first time and is not sent again, so its age grows between calls.
      // Sent at 1000 and still unanswered at 4000, it is 3000 ms old, and that is compared with
      // the limit. A new ping has age 0.
      auto [sent, first] = pingSentMs_.try_emplace(window, now);
      if (first) sendPing(window);
      top.hung = now - sent->second >= kHungAfterMs;
    }
    found.push_back(top);
  }
  // Pings may still sit in the output buffer; without this they could wait there until the next
  // call while their age already counts.
  xcb_flush(c);
  return found;
}

void X11ClientWindows::activate(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  xcb_connection_t* c = connection_.get();
  // X window ids have 32 bits: without the range check, 0x100000005 would be cut to window 5 by
  // the cast below.
  if (xcb_connection_has_error(c) || id == 0 || id > UINT32_MAX) return;
  drainEvents();
  const auto window = static_cast<xcb_window_t>(id);
  WindowManager wm = windowManager();
  if (wm.live && wm.takesActiveWindow) {
    // Source 2, as a task bar asks: the window manager brings it up and restores it when
    // minimised, without applying its focus-stealing rules to us.
    auto request = clientMessage(window, atoms_.netActiveWindow, 2, lastServerTime_, 0);
    // Goes to the root with the substructure masks, which is where a window manager listens; the
    // message's window field names the one to activate.
    xcb_send_event(c, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&request));
  } else {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    // Mapped first, because the server refuses focus to a window that is not viewable. If the
    // window goes later, focus reverts to the pointer root.
    xcb_map_window(c, window);
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
  }
  xcb_flush(c);
}

}  // namespace varnok::platform::linux_layer
