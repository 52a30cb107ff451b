// The objects of KeloBase.dll. Shared by the loader and the stand-in.
#pragma once

#include "suite/object_contract.h"

namespace kelozipto {

inline constexpr wchar_t kBaseLibraryFile[] = L"KeloBase.dll";

// Every process of the suite, and the servers, must get the same digest from the same bytes.
enum class DigestKind : DWORD { kMd5 = 1 };

struct IDigestService : IUnknown {
  static constexpr GUID kId{
      0xED6E1482, 0xD92A, 0x418A, {0xB9, 0x10, 0x77, 0x5B, 0x9E, 0xEE, 0x04, 0xC0}};

  // 4. `digestSize` holds the room in bytes on entry and the length on return.
  virtual HRESULT __stdcall Digest(const void* data, DWORD size, DigestKind kind, DWORD reserved,
                                   BYTE* digest, DWORD* digestSize) = 0;
  virtual void __stdcall Unused5() {}
  virtual void __stdcall Unused6() {}
  virtual void __stdcall Unused7() {}
  virtual void __stdcall Unused8() {}
  // 9. Lower-case hex digits and a terminator; `capacity` is in characters.
  virtual HRESULT __stdcall DigestAsText(const void* data, DWORD size, DigestKind kind,
                                         DWORD reserved, wchar_t* text, DWORD capacity) = 0;
};

struct ISecondaryMachineId : IUnknown {
  static constexpr GUID kId{
      0x88D6FFD4, 0x88B6, 0x4943, {0xAF, 0x29, 0xC5, 0xCA, 0x67, 0xBA, 0xFC, 0xD1}};

  // 4. `capacity` is in characters.
  virtual HRESULT __stdcall GetText(wchar_t* text, DWORD capacity) = 0;
};

}  // namespace kelozipto
