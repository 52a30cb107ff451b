// Stands in for the drive test. A drive is solid-state when it reports no seek penalty, unless
// KeloOpt.ini beside the library says otherwise:
//
//   [solid-state]
//   C=1

#include <windows.h>

#include <winioctl.h>

#include <string>

#include "base/handle.h"
#include "base/ini_file.h"
#include "base/no_throw.h"
#include "base/paths.h"
#include "common/settings_file.h"
#include "suite/drive_test.h"

namespace kelozipto {
namespace {

bool SeeksWithoutPenalty(const std::wstring& letter) {
  const UniqueHandle volume{CreateFileW((L"\\\\.\\" + letter + L":").c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        0, nullptr)};
  STORAGE_PROPERTY_QUERY query{StorageDeviceSeekPenaltyProperty, PropertyStandardQuery};
  DEVICE_SEEK_PENALTY_DESCRIPTOR answer{};
  DWORD size = 0;
  return volume &&
         DeviceIoControl(volume.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &answer,
                         sizeof answer, &size, nullptr) &&
         size == sizeof answer && !answer.IncursSeekPenalty;
}

bool IsSolidState(const std::wstring& letter) {
  const IniFile overrides = StandInSettings(L"KeloOpt.ini");
  return overrides.ReadInt(L"solid-state", letter, SeeksWithoutPenalty(letter)) != 0;
}

}  // namespace
}  // namespace kelozipto

// Outside the namespace, where the caller's side has the same name.
extern "C" __declspec(dllexport) kelozipto::CheckSSDExFunction CheckSSDEx;

BOOL __stdcall CheckSSDEx(wchar_t driveLetter) {
  return kelozipto::NoThrow(false, [=] { return kelozipto::IsSolidState({driveLetter}); });
}
