// One launcher per install: the holder of a name is the running instance; others ask it to show.
#pragma once

#include <functional>
#include <string>

namespace varnok::platform {

class InstanceLock {
 public:
  enum class Claim { Acquired, HeldByOther, Failed };
  virtual ~InstanceLock() = default;
  // Tries to hold `name` until the process ends (or the lock is destroyed, or released).
  virtual Claim claim(const std::string& name) = 0;
  // Lets go of the name held, if any (a self-update lends it to the launcher it started, and
  // claims it back when that one gave up). The activation handler stays for a later claim.
  virtual void release() = 0;
  // Asks the holder of `name` to restore and raise its window. False when nobody answered.
  virtual bool activateHolder(const std::string& name) = 0;
  // Called on the UI thread when another launcher asked this one to show its window.
  virtual void setActivationHandler(std::function<void()> handler) = 0;
};

}  // namespace varnok::platform
