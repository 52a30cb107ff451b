#include "suite/machine_id.h"

#include <span>

#include "base/handle.h"
#include "base/library.h"
#include "base/lock.h"
#include "base/paths.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr DWORD kBufferCharacters = 64;

std::wstring ReadMachineId() {
  const UniqueModule module = LoadLibraryByPath(MakeSuitePath(L"ZireVidify.dll"));
  const auto read = FindFunction<GetCIDWFunction>(module.Get(), "GetCIDW");
  if (!read) return {};
  wchar_t buffer[kBufferCharacters] = {};
  read(buffer, kBufferCharacters);
  return FieldText(std::span{buffer}.first(kBufferCharacters - 1));
}

}  // namespace

std::wstring GetMachineId() {
  static auto& kept = *new Guarded<std::wstring>;
  if (std::wstring id = *kept.Lock(); !id.empty()) return id;

  const std::wstring read = ReadMachineId();
  const auto id = kept.Lock();
  if (id->empty()) *id = read;
  return *id;
}

}  // namespace kelozipto
