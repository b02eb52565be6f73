#include "core/switchboard.h"

namespace varnok::core {

void Switchboard::on(unsigned messageId, Handler handler) { handlers_[messageId] = std::move(handler); }

bool Switchboard::deliver(platform::Message& message) noexcept {
  try {
    if (message.id == events::Closure::kId) {
      auto* closure = std::any_cast<events::Closure>(&message.payload);
      if (!closure || !closure->run) return false;
      closure->run();
      return true;
    }
    auto it = handlers_.find(message.id);
    if (it == handlers_.end()) return false;
    it->second(message);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace varnok::core
