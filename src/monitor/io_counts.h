// Bytes transferred, in all and by process. Plain values.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>

namespace kelozipto {

struct IoCounts {
  std::uint64_t written = 0;
  std::uint64_t read = 0;

  std::uint64_t Total() const { return written + read; }

  IoCounts& operator+=(const IoCounts& other) {
    written += other.written;
    read += other.read;
    return *this;
  }
};

using IoCountsByPid = std::map<DWORD, IoCounts>;

}  // namespace kelozipto
