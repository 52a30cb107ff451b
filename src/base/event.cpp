#include "base/event.h"

#include <windows.h>

#include <new>

namespace kelozipto {

Event::Event(Kind kind) : event_(CreateEventW(nullptr, kind == kManualReset, FALSE, nullptr)) {
  if (!event_) throw std::bad_alloc{};
}

}  // namespace kelozipto
