// What the sibling libraries that hand out reference-counted objects have in common: two exports,
// both __stdcall and undecorated. Shared by the loaders and the stand-ins.
//
// The interfaces number their slots from 1, so IUnknown takes 1 to 3. A slot named UnusedN only
// keeps the later ones in place: its real arguments are unknown and it must never be called.
#pragma once

#include <windows.h>

#include <unknwn.h>

#include <cstddef>

namespace kelozipto {

struct InitLibsBlock {
  DWORD capacity = 256;
  void* entries[256] = {};
};
static_assert(sizeof(InitLibsBlock) == 1028 && offsetof(InitLibsBlock, entries) == 4);

// Optional. Anything but S_OK makes the library unusable.
inline constexpr char kInitLibsExport[] = "InitLibs";
using InitLibsFunction = HRESULT __stdcall(InitLibsBlock* block);

// The caller owns one reference to the new object.
inline constexpr char kCreateObjectExport[] = "CreateObject";
using CreateObjectFunction = HRESULT __stdcall(const GUID& id, void** object);

}  // namespace kelozipto
