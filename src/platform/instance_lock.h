// One launcher per install: the holder of a name is the running instance; others ask it to show.
#pragma once

#include <functional>
#include <string>

namespace varnok::platform {

class InstanceLock {
 public:
  enum class Claim { Acquired, HeldByOther, Failed };
  virtual ~InstanceLock() = default;
  // Tries to hold `name` until the process ends (or the lock is destroyed).
  virtual Claim claim(const std::string& name) = 0;
  // Asks the holder of `name` to restore and raise its window. False when nobody answered.
  virtual bool activateHolder(const std::string& name) = 0;
  // Called on the UI thread when another launcher asked this one to show its window.
  virtual void setActivationHandler(std::function<void()> handler) = 0;
};

}  // namespace varnok::platform
