#include "shell/switchboard.h"

namespace varnok {

void Switchboard::on(unsigned messageId, Handler handler) { handlers_[messageId] = std::move(handler); }

bool Switchboard::deliver(platform::Message& message) noexcept {
  auto it = handlers_.find(message.id);
  if (it == handlers_.end()) return false;
  try {
    it->second(message);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace varnok
