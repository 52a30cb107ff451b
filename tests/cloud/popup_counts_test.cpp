#include "cloud/popup_counts.h"

#include <string>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

TEST_CASE("Pop-ups are summed for the programs that still exist, from a log below 10 MiB") {
  const std::wstring logPath = MakeSuitePath(L"wardex\\Log\\PopWndTrackerLog\\pop.log");
  std::string log =
      "[1]\r\npath=C:\\App\\A.exe\r\npopNum=50\r\n"
      "[2]\r\npath=C:\\App\\gone.exe\r\npopNum=1\r\n"
      "[3]\r\npath=C:\\App\\A.exe\r\npopNum=1\r\nMPopNum=2\r\nMBlockNum=4\r\nblockNum=8\r\n";
  WriteTextFile(L"C:\\App\\A.exe", "");
  PopupCounts counts;

  WriteTextFile(logPath, log + std::string((10 << 20) - log.size(), '\n'));
  counts.LoadPopupStats();
  CHECK(counts.GetPopupCount(L"c:\\app\\a.exe") == 0);

  WriteTextFile(logPath, log);
  counts.LoadPopupStats();
  CHECK(counts.GetPopupCount(L"c:\\APP\\a.exe") == 15);
  CHECK(counts.GetPopupCount(L"C:\\App\\gone.exe") == 0);
}

TEST_CASE("A log of many programs is read in one pass, each section by its own counts") {
  constexpr int kPrograms = 40'000;
  std::string log;
  for (int i = 0; i < kPrograms; ++i) {
    log += "[" + std::to_string(i) + "]\r\npath=C:\\App\\A.exe\r\nPOPNUM=" + std::to_string(i) +
           "\r\nblockNum=1\r\n";
  }
  WriteTextFile(L"C:\\App\\A.exe", "");
  WriteTextFile(MakeSuitePath(L"wardex\\Log\\PopWndTrackerLog\\pop.log"), log);
  PopupCounts counts;
  counts.LoadPopupStats();
  // The last section for a path counts.
  CHECK(counts.GetPopupCount(L"c:\\app\\a.exe") == kPrograms);
}

}  // namespace
}  // namespace kelozipto::test
