#include "monitor/drive_probe.h"

#include <windows.h>

#include <ntddscsi.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>

#include "base/handle.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr DWORD kIdentifyBytes = 512;
constexpr std::size_t kRotationRateOffset = 217 * sizeof(WORD);
constexpr std::size_t kCommandRegister = 6;
constexpr ULONG kAtaTimeoutSeconds = 5;
constexpr ULONG kMiniportTimeout = 10'000;
constexpr ULONG kMiniportIdentify = 0x1B0501;
constexpr DWORD kDrivesPerPort = 2;
constexpr DWORD kDescriptorBytes = 1024;

struct AtaIdentify {
  ATA_PASS_THROUGH_EX header;
  BYTE data[kIdentifyBytes];
};
static_assert(sizeof(AtaIdentify) == 552);

template <PlainValue T>
std::optional<T> ValueAt(ByteView bytes, std::size_t offset) {
  ByteReader reader{bytes};
  return reader.Skip(offset) ? reader.Read<T>() : std::nullopt;
}

std::optional<Bytes> Control(HANDLE device, DWORD code, ByteView request, DWORD answerBytes) {
  Bytes answer(answerBytes);
  DWORD returned = 0;
  if (!DeviceIoControl(device, code, const_cast<std::uint8_t*>(request.data()), request.size(),
                       answer.data(), answerBytes, &returned, nullptr)) {
    return std::nullopt;
  }
  answer.resize(returned);
  return answer;
}

std::optional<WORD> ReadRateFromDrive(DWORD index, const DeviceControl& control) {
  AtaIdentify request{};
  request.header.Length = sizeof request.header;
  request.header.AtaFlags = ATA_FLAGS_DATA_IN;
  request.header.DataTransferLength = kIdentifyBytes;
  request.header.TimeOutValue = kAtaTimeoutSeconds;
  request.header.DataBufferOffset = offsetof(AtaIdentify, data);
  request.header.CurrentTaskFile[kCommandRegister] = ID_CMD;
  const auto answer =
      control(PhysicalDrivePath(index), IOCTL_ATA_PASS_THROUGH, AsBytes(request), sizeof request);
  if (!answer || answer->size() != sizeof request) return std::nullopt;
  return ValueAt<WORD>(*answer, offsetof(AtaIdentify, data) + kRotationRateOffset);
}

std::optional<WORD> ReadRateFromPort(DWORD index, const DeviceControl& control) {
  constexpr DWORD kDataOffset = sizeof(SRB_IO_CONTROL) + offsetof(SENDCMDOUTPARAMS, bBuffer);
  constexpr DWORD kAnswerBytes = kDataOffset + kIdentifyBytes;
  static_assert(kAnswerBytes == 556);

  SRB_IO_CONTROL header{};
  header.HeaderLength = sizeof header;
  std::memcpy(header.Signature, "SCSIDISK", sizeof header.Signature);
  header.Timeout = kMiniportTimeout;
  header.ControlCode = kMiniportIdentify;
  header.Length = kAnswerBytes - sizeof header;
  SENDCMDINPARAMS command{};
  command.irDriveRegs.bCommandReg = ID_CMD;
  command.bDriveNumber = static_cast<BYTE>(index % kDrivesPerPort);
  ByteWriter request;
  request.Write(header);
  request.WriteBytes(AsBytes(command).first(offsetof(SENDCMDINPARAMS, bBuffer)));

  const auto answer = control(Format(L"\\\\.\\Scsi%lu:", index / kDrivesPerPort),
                              IOCTL_SCSI_MINIPORT, request.View(), kAnswerBytes);
  return answer ? ValueAt<WORD>(*answer, kDataOffset + kRotationRateOffset) : std::nullopt;
}

// A drive whose device cannot be named gets the benefit of the doubt.
bool IsOnHardDisk(const std::wstring& drive) {
  wchar_t device[1024]{};
  return QueryDosDeviceW(drive.c_str(), device, std::size(device)) == 0 ||
         StartsWithNoCase(device, L"\\Device\\Harddisk");
}

}  // namespace

std::wstring PhysicalDrivePath(DWORD index) { return Format(L"\\\\.\\PhysicalDrive%lu", index); }

std::optional<Bytes> ControlDevice(const std::wstring& device, DWORD code, ByteView request,
                                   DWORD answerBytes) {
  const UniqueHandle handle{CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        0, nullptr)};
  return handle ? Control(handle.Get(), code, request, answerBytes) : std::nullopt;
}

std::optional<DWORD> ReadRotationRate(DWORD index, const DeviceControl& control) {
  if (const auto rate = ReadRateFromDrive(index, control)) return rate;
  return ReadRateFromPort(index, control);
}

bool IsOnExternalBus(ByteView descriptor) {
  const auto bus = ValueAt<DWORD>(descriptor, offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType));
  return bus == DWORD{BusType1394} || bus == DWORD{BusTypeUsb};
}

bool IsInternalFixedDrive(wchar_t letter) {
  const std::wstring drive{letter, L':'};
  if (GetDriveTypeW(drive.c_str()) != DRIVE_FIXED || !IsOnHardDisk(drive)) return false;
  const UniqueHandle volume{CreateFileW((L"\\\\.\\" + drive).c_str(), READ_CONTROL, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr)};
  if (!volume) return false;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  const auto descriptor =
      Control(volume.Get(), IOCTL_STORAGE_QUERY_PROPERTY, AsBytes(query), kDescriptorBytes);
  return !descriptor || !IsOnExternalBus(*descriptor);
}

}  // namespace kelozipto
