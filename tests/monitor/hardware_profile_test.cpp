#include "monitor/hardware_profile.h"

#include <windows.h>

#include <ntddscsi.h>
#include <winioctl.h>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "monitor/console_command.h"
#include "monitor/drive_probe.h"
#include "monitor/process_sampler.h"
#include "support/sample_program.h"
#include "support/siblings.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

TEST_CASE("the profile leaves out what is unknown, and the speed of a disk that has none") {
  const std::pair<HardwareFacts, std::wstring> cases[] = {
      {{{L"Fast CPU", 3000, 8}, 8ull << 30, true, false},
       L"js.cpuname:Fast CPU||js.cpufreq:3000||js.cpucore:8||js.memsize:8589934592||"
       L"js.disksys:1||js.alldiskssd:0"},
      {{.cpu = {L"", 3000, 8}, .disks = {{7200, 20000}}},
       L"js.disksys:0||js.alldiskssd:0||js.diskspeed1:7200||js.diskutime1:20000"},
      {{.disks = {{0, 5}}}, L"js.disksys:0||js.alldiskssd:0||js.diskutime1:5"},
      {{.disks = {{1, 5}, {0, 6}}},
       L"js.disksys:0||js.alldiskssd:0||js.diskutime1:5||js.diskspeed2:0||js.diskutime2:6"}};
  for (const auto& [facts, profile] : cases) CHECK(FormatHardwareProfile(facts) == profile);
}

TEST_CASE("this machine's profile has its processor, its memory and the drive test's answer") {
  SetSolidState(WindowsFolder().front(), true);
  const std::wstring profile = BuildHardwareProfile();
  CAPTURE(profile);
  CHECK(profile.starts_with(L"js.cpuname:"));
  CHECK(
      ContainsNoCase(profile, Format(L"||js.memsize:%lld||js.disksys:1||", GetTotalPhysMemory())));
  CHECK_NOTHROW(ReadSmartRecords());
}

TEST_CASE("a listed disk gets the rate of exactly its drive and the hours of its SMART record") {
  const auto rows = ParseDiskList(
      "Name                PNPDeviceID\r\r\n"
      "\\\\.\\PHYSICALDRIVE1  IDE\\ONE  \r\r\n\r\r\n"
      "\\\\.\\PHYSICALDRIVE2  IDE\\WITH BLANK\r\r\n"
      "\\\\.\\PHYSICALDRIVE3  USB\\NO_SMART\r\r\n"
      "\\\\.\\PHYSICALDRIVE4  IDE\\NO_RATE\r\r\n"
      "\\\\.\\PHYSICALDRIVE10 IDE\\TEN");
  const DriveRate rates[] = {{PhysicalDrivePath(10), 1},
                             {PhysicalDrivePath(1), 7200},
                             {PhysicalDrivePath(2), 5400},
                             {PhysicalDrivePath(3), 5400}};
  const SmartRecord smart[] = {{L"ide\\ten_0", 10},
                               {L"IDE\\One_0", 11},
                               {L"IDE\\WITH BLANK_0", 12},
                               {L"IDE\\NO_RATE_0", 13}};
  CHECK(MatchDiskRecords(rows, rates, smart) == std::vector<DiskRecord>{{7200, 11}, {1, 10}});
  CHECK(ParseDiskList("No Instance").empty());
}

TEST_CASE("the power-on hours come from a whole attribute 9") {
  const Bytes table{9, 9,                                         //
                    1, 9, 9, 9, 9, 9,    9,    9,    9, 9, 9, 9,  //
                    9, 0, 0, 0, 0, 0x20, 0x4E, 0xFF, 0, 0, 0, 0};
  CHECK(FindPowerOnHours(table) == 20000u);
  CHECK_FALSE(FindPowerOnHours(ByteView{table}.first(table.size() - 1)));
  CHECK_FALSE(FindPowerOnHours({}));
}

Bytes IdentifyAnswer(std::size_t headerBytes, WORD rate) {
  Bytes answer(headerBytes + 512);
  answer[headerBytes + 434] = LOBYTE(rate);
  answer[headerBytes + 435] = HIBYTE(rate);
  return answer;
}

TEST_CASE("the rotation rate is asked of the drive, then of its port") {
  std::optional<Bytes> fromDrive = IdentifyAnswer(40, 7200);
  std::optional<Bytes> fromPort = IdentifyAnswer(44, 5400);
  const auto control = [&](const std::wstring& device, DWORD code, ByteView request, DWORD size) {
    if (code == IOCTL_ATA_PASS_THROUGH) {
      CHECK(device == L"\\\\.\\PhysicalDrive5");
      CHECK((request.size() == 552 && size == 552 && request[38] == 0xEC));
      return fromDrive;
    }
    CHECK(device == L"\\\\.\\Scsi2:");
    CHECK((request.size() == 60 && size == 556 && request[38] == 0xEC && request[40] == 1));
    return fromPort;
  };
  CHECK(ReadRotationRate(5, control) == 7200u);
  fromDrive->pop_back();
  CHECK(ReadRotationRate(5, control) == 5400u);
  fromPort->resize(44);
  CHECK_FALSE(ReadRotationRate(5, control));
}

TEST_CASE("drives on USB or FireWire, and substituted folders, are not internal") {
  for (const auto bus : {BusTypeUsb, BusType1394, BusTypeSata}) {
    CHECK(IsOnExternalBus(AsBytes(STORAGE_DEVICE_DESCRIPTOR{.BusType = bus})) ==
          (bus != BusTypeSata));
  }
  REQUIRE(DefineDosDeviceW(0, L"Q:", WindowsFolder().c_str()));
  CHECK_FALSE(IsInternalFixedDrive(L'Q'));
  CHECK(DefineDosDeviceW(DDD_REMOVE_DEFINITION, L"Q:", nullptr));
}

TEST_CASE("a tool's output is drained while it runs, and a tool that stalls is ended") {
  const std::string text(256 * 1024, 'x');
  WriteTextFile(L"C:\\long.txt", text);
  const auto output =
      RunConsoleCommand(JoinPath(SystemFolder(), L"cmd.exe"), L"/c type C:\\long.txt", kPatience);
  CHECK(output.value().size() == text.size());

  CHECK_FALSE(RunConsoleCommand(InstallSample(L"stalls.exe"), sample::kNoWindow, 200ms));
  CHECK(WaitUntil([] { return !IsProcessNameRunning(L"stalls.exe"); }));
  CHECK_FALSE(RunConsoleCommand(L"C:\\missing.exe", L"", kPatience));
}

}  // namespace
}  // namespace kelozipto::test
