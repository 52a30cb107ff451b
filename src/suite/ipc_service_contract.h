// The identifiers of the object that the in-process COM server ipcService.dll creates.
#pragma once

#include <windows.h>

namespace kelozipto {

inline constexpr GUID kIpcServiceClassId = {
    0x3DAFB52A, 0x1274, 0x48D3, {0x92, 0x7F, 0x17, 0xF4, 0xF5, 0x59, 0x89, 0x69}};
inline constexpr GUID kIpcServiceInterfaceId = {
    0x28B90076, 0x3C4F, 0x49C3, {0xA8, 0x61, 0xF9, 0x83, 0x73, 0x5A, 0x56, 0x6C}};

using DllGetClassObjectFunction = HRESULT __stdcall(REFCLSID classId, REFIID interfaceId,
                                                    void** object);

}  // namespace kelozipto
