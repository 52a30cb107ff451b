// Work that any thread leaves for the window thread. The manager keeps it under a lock.
#pragma once

namespace kelozipto {

struct QueuedWork {
  bool posted = false;  // A message that will drain the queues is on its way.
};

}  // namespace kelozipto
