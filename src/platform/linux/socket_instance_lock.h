// One launcher per user session: the holder of an abstract Unix socket (sun_path[0] == '\0') named
// after the instance name and the user id is the running launcher. The kernel frees the name when
// the holder ends, however it ends. A second launcher connects and sends "show\n"; the holder
// answers "ok\n" and calls its activation handler on the UI thread.
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "base/unique_fd.h"
#include "platform/instance_lock.h"

namespace varnok::platform::linux_layer {

// The socket's abstract name, without the leading NUL: name + "-uid-" + uid.
std::string instanceSocketName(const std::string& name, unsigned uid);

inline constexpr char kActivateRequest[] = "show\n";
inline constexpr char kActivateAnswer[] = "ok\n";

class SocketInstanceLock : public InstanceLock {
 public:
  // Connections are served on `context` (nullptr: the default one, the UI thread's).
  explicit SocketInstanceLock(GMainContext* context = nullptr);
  ~SocketInstanceLock() override;  // releases the name
  SocketInstanceLock(const SocketInstanceLock&) = delete;
  SocketInstanceLock& operator=(const SocketInstanceLock&) = delete;

  // HeldByOther only when a process of this user holds the name; Failed when the name is taken
  // by someone else (any user can bind any abstract name) or the socket cannot be made.
  Claim claim(const std::string& name) override;
  void release() override;
  bool activateHolder(const std::string& name) override;
  void setActivationHandler(std::function<void()> handler) override;

 private:
  struct Connection;
  static gboolean onListenReady(gint fd, GIOCondition condition, gpointer self);
  static gboolean onConnectionReady(gint fd, GIOCondition condition, gpointer connection);
  static gboolean onConnectionTimeout(gpointer connection);
  void acceptPending();
  void serve(Connection* connection);
  void finish(Connection* connection);

  GMainContext* context_;
  uid_t uid_;
  base::UniqueFd listenFd_;
  std::string heldName_;
  GSource* listenSource_ = nullptr;
  std::list<std::unique_ptr<Connection>> connections_;
  std::function<void()> activationHandler_;
};

}  // namespace varnok::platform::linux_layer
