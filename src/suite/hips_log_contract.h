// The exports of the protection module's log library, HipsLog.dll, its reader and the entry that
// the reader fills. A reader serves one thread at a time and is never released.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace kelozipto {

struct HipsLogEntry {
  std::int64_t unixTime;
  BYTE libraryData[2120];
  wchar_t text[2052];
};
static_assert(sizeof(HipsLogEntry) == 6232);
static_assert(offsetof(HipsLogEntry, text) == 2128);

struct IHipsLogReader {
  virtual void Unused0() {}
  virtual void Unused1() {}
  // Both answer whether an entry was read.
  virtual BOOL ReadFirst(const wchar_t* logDataPath, HipsLogEntry* entry) = 0;
  virtual BOOL ReadNext(HipsLogEntry* entry) = 0;

 protected:
  ~IHipsLogReader() = default;
};

using CreateHipsLogReaderFunction = IHipsLogReader* __stdcall();
// Since version 1.0.0.1031.
using CreateHipsLogReaderExFunction = IHipsLogReader* __stdcall(BOOL useSession, DWORD session);

}  // namespace kelozipto
