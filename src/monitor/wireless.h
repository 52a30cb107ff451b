// Whether the machine is on a wireless connection. Any thread.
#pragma once

namespace kelozipto {

struct NetworkApis;

// Errs towards true: what is closed only without Wi-Fi is spared when the system gives no answer.
bool IsWirelessConnected();
bool IsWirelessConnected(const NetworkApis& apis);

}  // namespace kelozipto
