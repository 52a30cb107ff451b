#include "suite/drive_test.h"

#include "suite/resident_library.h"

namespace kelozipto {
namespace {

constinit ResidentLibrary library{L"Appvault\\KeloOpt.dll"};

}  // namespace

bool CheckSSDEx(wchar_t driveLetter) {
  const auto check = library.Find<CheckSSDExFunction>("CheckSSDEx");
  return check && check(driveLetter);
}

}  // namespace kelozipto
