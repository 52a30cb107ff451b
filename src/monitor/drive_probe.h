// Asks the storage drivers about drives. Any thread.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "base/bytes.h"

namespace kelozipto {

// The rotation rate of a medium that does not rotate. 0 is unknown, the others are per minute.
inline constexpr DWORD kSolidStateRate = 1;

// "\\.\PhysicalDrive0" and so on.
std::wstring PhysicalDrivePath(DWORD index);

// Sends one control code to a device that it opens for reading and writing. Gives the answer, of at
// most `answerBytes`, or nothing.
using DeviceControl = std::function<std::optional<Bytes>(const std::wstring& device, DWORD code,
                                                         ByteView request, DWORD answerBytes)>;

std::optional<Bytes> ControlDevice(const std::wstring& device, DWORD code, ByteView request,
                                   DWORD answerBytes);

// From the drive's own identification, asked for directly and else through its port's driver.
std::optional<DWORD> ReadRotationRate(DWORD index, const DeviceControl& control = ControlDevice);

// A fixed drive on a disk inside the machine: not on USB or FireWire, and not a substituted folder.
bool IsInternalFixedDrive(wchar_t letter);

// Whether a STORAGE_DEVICE_DESCRIPTOR names one of those two buses.
bool IsOnExternalBus(ByteView descriptor);

}  // namespace kelozipto
