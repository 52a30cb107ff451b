// The exports and records of deepscan\skyquery2.dll. Shared by the binding and the stand-in.
// Every text in a record is a BSTR that the caller frees, also those that the library put there.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <array>
#include <cstddef>

namespace kelozipto {

inline constexpr wchar_t kCloudQueryLibraryFile[] = L"deepscan\\skyquery2.dll";

// The library's fingerprint of a file; all zero while unknown.
using FileValue = std::array<BYTE, 16>;

// What a HipsFileInfoRecord asks for, and what it then holds.
inline constexpr DWORD kFileFactValue = 0x01;
inline constexpr DWORD kFileFactSigner = 0x20;
inline constexpr DWORD kFileFactVersion = 0x40;

struct SmartCacheParamBlock {
  DWORD size;
  wchar_t productName[30];
  wchar_t moduleName[30];
  DWORD maxCacheBytes;
  BYTE unused128[4];
  wchar_t cachePath[260];
  BYTE unused652[3120];
  DWORD maxCacheEntries;
  DWORD enabled;
  BYTE unused3780[528];
};
static_assert(sizeof(SmartCacheParamBlock) == 4308);
static_assert(offsetof(SmartCacheParamBlock, productName) == 4);
static_assert(offsetof(SmartCacheParamBlock, moduleName) == 64);
static_assert(offsetof(SmartCacheParamBlock, maxCacheBytes) == 124);
static_assert(offsetof(SmartCacheParamBlock, cachePath) == 132);
static_assert(offsetof(SmartCacheParamBlock, maxCacheEntries) == 3772);
static_assert(offsetof(SmartCacheParamBlock, enabled) == 3776);

struct SmartQueryRecord {
  DWORD size;
  BYTE unused4[8];
  BSTR key;
  BYTE unused16[60];
  DWORD result76;
  BYTE unused80[16];
  DWORD result96;
  BYTE unused100[25];
  FileValue fileValue;
  BYTE unused141[3];
  BSTR result144;
  BSTR result148;
  BSTR result152;
  BYTE unused156[4];
  BSTR result160;
  BSTR result164;
  BYTE unused168[8];
  BSTR text;  // The query going in, the reply coming out.
  DWORD cacheQueryKind;
};
static_assert(sizeof(SmartQueryRecord) == 184);
static_assert(offsetof(SmartQueryRecord, key) == 12);
static_assert(offsetof(SmartQueryRecord, result76) == 76);
static_assert(offsetof(SmartQueryRecord, result96) == 96);
static_assert(offsetof(SmartQueryRecord, fileValue) == 125);
static_assert(offsetof(SmartQueryRecord, result144) == 144);
static_assert(offsetof(SmartQueryRecord, result160) == 160);
static_assert(offsetof(SmartQueryRecord, text) == 176);
static_assert(offsetof(SmartQueryRecord, cacheQueryKind) == 180);

struct HipsFileInfoRecord {
  DWORD size;
  DWORD wantedFacts;
  BYTE unused8[4];
  BSTR path;
  BYTE unused16[16];
  DWORD returnedFacts;
  FileValue fileValue;
  BYTE unused52[12];
  BSTR result64;
  BYTE unused68[4];
  BSTR result72;
  BYTE unused76[4];
  BSTR result80;
  BSTR signer;
  BYTE unused88[8];
  BSTR company;
  BSTR description;
  BSTR version;
  BSTR internalName;
  BSTR result112;
  BSTR originalName;
  BSTR productName;
  BSTR result124;
  BYTE unused128[64];
};
static_assert(sizeof(HipsFileInfoRecord) == 192);
static_assert(offsetof(HipsFileInfoRecord, path) == 12);
static_assert(offsetof(HipsFileInfoRecord, returnedFacts) == 32);
static_assert(offsetof(HipsFileInfoRecord, fileValue) == 36);
static_assert(offsetof(HipsFileInfoRecord, result64) == 64);
static_assert(offsetof(HipsFileInfoRecord, result72) == 72);
static_assert(offsetof(HipsFileInfoRecord, signer) == 84);
static_assert(offsetof(HipsFileInfoRecord, company) == 96);
static_assert(offsetof(HipsFileInfoRecord, originalName) == 116);
static_assert(offsetof(HipsFileInfoRecord, result124) == 124);

struct SmartCache;

// The exports bear these names without "Function". A null cache or a result of 0 is failure.
using SmartCacheCreateFunction = SmartCache* __cdecl(const SmartCacheParamBlock* parameters,
                                                     DWORD* status);
using SmartCacheCloseFunction = void __cdecl(SmartCache* cache);
using SmartCacheQueryFunction = int __cdecl(SmartCache* cache, SmartQueryRecord* record);
using SmartCacheQueryHipsFunction = int __cdecl(SmartCache* cache, HipsFileInfoRecord* record);
// Blocks until the replies are in, or until another thread cancels. `records` is a plain array.
using SmartNetQueryEx2Function = int __cdecl(SmartCache* cache, SmartQueryRecord* records,
                                             DWORD count, DWORD reserved1, DWORD reserved2,
                                             const wchar_t* tag);
using SmartNetQueryCancelFunction = void __cdecl(SmartCache* cache);

}  // namespace kelozipto
