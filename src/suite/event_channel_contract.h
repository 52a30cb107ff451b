// The suite's event channel, as the protection module's plug-in Trailmend.tpi offers it.
#pragma once

#include <windows.h>

#include <unknwn.h>

namespace kelozipto {

struct EvtPubPair {
  const wchar_t* name;
  const wchar_t* value;
};
static_assert(sizeof(EvtPubPair) == 8);

struct IEvtPubChannel : IUnknown {
  // Slot 3.
  virtual BOOL __stdcall Init() = 0;
  virtual void __stdcall Uninit() = 0;
  virtual void __stdcall Write(const EvtPubPair* pairs, DWORD count, DWORD reserved,
                               DWORD reserved2) = 0;
};

using CreateEvtPubChannelFunction = IEvtPubChannel* __stdcall();

}  // namespace kelozipto
