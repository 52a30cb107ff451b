#include "suite/command_line_64.h"

#include <span>

#include "base/text.h"
#include "suite/resident_library.h"

namespace kelozipto {
namespace {

constinit StartLibrary library{L"ipc\\x64for32lib.dll"};

}  // namespace

bool Load64BitProxyLibrary() { return library.Load() != nullptr; }

std::wstring GetCommandLine64(HANDLE process) {
  const auto read = library.Find<GetCommandLine64Function>("GetCommandLine64");
  if (!read) return {};
  wchar_t buffer[MAX_PATH] = {};
  read(process, buffer, MAX_PATH);
  return FieldText(std::span{buffer}.first(MAX_PATH - 1));
}

}  // namespace kelozipto
