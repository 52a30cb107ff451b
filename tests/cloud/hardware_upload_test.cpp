#include "cloud/hardware_upload.h"

#include <windows.h>

#include <shlobj.h>

#include <optional>
#include <string>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/registry.h"
#include "base/thread.h"
#include "support/bad_libraries/bad_libraries.h"
#include "support/siblings.h"
#include "support/test_clock.h"
#include "support/text_files.h"
#include "support/waiting.h"

namespace kelozipto::test {
namespace {

std::optional<DWORD> LastUpload() {
  return RegistryKey::Open(HKEY_LOCAL_MACHINE, kNetmonKey).ReadDword(L"uploadlasttime");
}

std::optional<DWORD> MachineLevel() {
  return RegistryKey::Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ZodaZuvo\\stat")
      .ReadDword(L"machinelevel");
}

void Answer(const char* xml) {
  WriteTextFile(MakeSuitePath(L"deepscan\\verdicts\\hardware.xml"), xml);
}

TEST_CASE("The profile is uploaded when due, and only an answered level is stored") {
  constexpr DWORD kStart = 1'800'000'000;
  constexpr DWORD kThreeDaysLater = kStart + 259'200;
  TestClock clock;
  const auto schedule = [&](int days, DWORD now) {
    clock.SetUnixTime(now);
    HardwareUpload{}.ScheduleHardwareUpload(days);
    return LastUpload();
  };

  Answer("<reply><js><level>2</level></js></reply>");
  CHECK(schedule(-1, kStart) == std::nullopt);
  CHECK(schedule(3, kStart) == kStart);
  CHECK(MachineLevel() == 2u);
  const std::string log =
      ReadTextFile(JoinPath(SpecialFolder(CSIDL_COMMON_APPDATA), L"deepscan\\speedmem3.hg"));
  CHECK(log.find("js.memsize:") != std::string::npos);

  Answer("<reply><js/><level>9</level></reply>");
  CHECK(schedule(3, kThreeDaysLater - 1) == kStart);
  CHECK(schedule(3, kStart - 300'000) == kStart);
  CHECK(schedule(3, kThreeDaysLater) == kThreeDaysLater);
  CHECK(MachineLevel() == 2u);

  Answer("<js><level>3</level></js>");
  CHECK(schedule(0, kStart) == kStart);
  CHECK(MachineLevel() == 3u);
}

TEST_CASE("An upload that is cancelled ends, and is still due") {
  const MissingSibling library{kCloudQueryLibraryFile};
  REQUIRE(CopyFileW(sample::kBlockingQueryLibrary, library.Path().c_str(), FALSE));
  const UniqueHandle blocks{sample::OpenQueryBlocksEvent()};
  HardwareUpload upload;
  Thread thread;
  thread.Start([&] { upload.ScheduleHardwareUpload(0); });
  CHECK(WaitFor(blocks.Get(), kPatience));
  upload.Cancel();
  CHECK(thread.Join(kPatience));
  CHECK(LastUpload() == std::nullopt);
}

}  // namespace
}  // namespace kelozipto::test
