// See kFaultingQueryLibrary.

#include <windows.h>

#include <span>

#include "suite/cloud_query_contract.h"

namespace kelozipto {

struct SmartCache {};

namespace {

int* volatile nowhere = nullptr;

int Fault() { return *nowhere; }

// Whoever reads or frees the text afterwards faults too.
void Spoil(BSTR& text) {
  SysFreeString(text);
  text = reinterpret_cast<BSTR>(16);
}

}  // namespace

extern "C" {

__declspec(dllexport) SmartCache* SmartCacheCreate(const SmartCacheParamBlock*, DWORD*) {
  static SmartCache cache;
  return &cache;
}

__declspec(dllexport) void SmartCacheClose(SmartCache*) { *nowhere = 0; }

__declspec(dllexport) int SmartCacheQuery(SmartCache*, SmartQueryRecord* record) {
  Spoil(record->key);
  return Fault();
}

__declspec(dllexport) int SmartCacheQueryHips(SmartCache*, HipsFileInfoRecord* record) {
  Spoil(record->path);
  return Fault();
}

__declspec(dllexport) int SmartNetQueryEx2(SmartCache*, SmartQueryRecord* records, DWORD count,
                                           DWORD, DWORD, const wchar_t*) {
  for (auto& record : std::span{records, count}) Spoil(record.text);
  return Fault();
}

__declspec(dllexport) void SmartNetQueryCancel(SmartCache*) { *nowhere = 0; }

}  // extern "C"
}  // namespace kelozipto
