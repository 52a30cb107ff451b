// What other processes can make the built library hold, and what its longest lists cost it.
#include <windows.h>

#include <atomic>
#include <string>

#include <doctest/doctest.h>

#include "base/clock.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "support/footprint.h"
#include "support/import_table.h"
#include "support/sample_program.h"
#include "support/text_files.h"
#include "system/copy_data_sender_process.h"
#include "system/listing_host.h"
#include "system/manager_window.h"

namespace kelozipto::test {
namespace {

constexpr unsigned kFloodRecords = 200'000;
constexpr std::int64_t kHeapSlack = 3 * kMiB;
constexpr std::size_t kLongList = 60'000;
// Two lists, each read in one pass, perhaps after a look at whether it is there. A list looked up
// an entry at a time is read once an entry.
constexpr int kMostListReads = 2 * 2;

bool Lists(ListingHost& host, std::wstring_view name) {
  const auto lists = host.Scan();
  return FindRecord(lists->programs, lists->programCount, name) != nullptr;
}

TEST_CASE("A flood of white programs from another process leaves the heap as it was") {
  ListingHost host;
  // The list's first entries and the window's first messages allocate for good.
  REQUIRE(CopyDataSender{100}.WaitForExit() == 0u);
  const Footprint before = MeasureFootprint();

  const Tick start = Tick::Now();
  REQUIRE(CopyDataSender{kFloodRecords}.WaitForExit(30min) == 0u);
  MESSAGE("records sent in ", start.Elapsed().count(), " ms");
  const Footprint after = MeasureFootprint();
  MESSAGE("heap before ", before.heapBytes, ", after ", after.heapBytes);
  CHECK(after.heapBytes - before.heapBytes < kHeapSlack);

  Rate(L"later.exe", "name='Later' adv='1'");
  const SampleProgram later{L"later.exe"};
  CHECK(WaitUntil([&] { return Lists(host, L"later.exe"); }));
}

void WriteLongLists() {
  std::string paths = "[paths]\r\n", programs;
  for (std::size_t number = 0; number < kLongList; ++number) {
    const std::string folder = "C:\\Programs\\Vendor " + std::to_string(number) + "\\";
    paths += "path" + std::to_string(number) + "=" + folder + "\r\n";
    programs += "[program " + std::to_string(number) + "]\r\ndir=" + folder + "\r\n";
  }
  WriteTextFile(MakeSuitePath(L"netmon\\whiteinternal.ini"), paths);
  WriteTextFile(MakeSuitePath(L"netmon\\whiteprgs.ini"), programs);
}

// Each time that the library opens either list, or asks the system for one of its values or to
// write one.
std::atomic<int> listUses = 0;

void CountIfList(const wchar_t* path) {
  if (path &&
      (EndsWithNoCase(path, L"\\whiteinternal.ini") || EndsWithNoCase(path, L"\\whiteprgs.ini"))) {
    ++listUses;
  }
}

HANDLE WINAPI CountedCreateFile(const wchar_t* path, DWORD access, DWORD sharing,
                                SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags,
                                HANDLE pattern) {
  CountIfList(path);
  return CreateFileW(path, access, sharing, security, disposition, flags, pattern);
}

DWORD WINAPI CountedReadString(const wchar_t* section, const wchar_t* key, const wchar_t* fallback,
                               wchar_t* buffer, DWORD size, const wchar_t* path) {
  CountIfList(path);
  return GetPrivateProfileStringW(section, key, fallback, buffer, size, path);
}

UINT WINAPI CountedReadInt(const wchar_t* section, const wchar_t* key, INT fallback,
                           const wchar_t* path) {
  CountIfList(path);
  return GetPrivateProfileIntW(section, key, fallback, path);
}

BOOL WINAPI CountedWriteString(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                               const wchar_t* path) {
  CountIfList(path);
  return WritePrivateProfileStringW(section, key, value, path);
}

// Started once the long lists are in place, and counting the library's uses of them.
struct CountingHost {
  CountingHost() {
    WriteLongLists();
    const std::pair<const char*, const void*> counted[] = {
        {"CreateFileW", reinterpret_cast<const void*>(&CountedCreateFile)},
        {"GetPrivateProfileStringW", reinterpret_cast<const void*>(&CountedReadString)},
        {"GetPrivateProfileIntW", reinterpret_cast<const void*>(&CountedReadInt)},
        {"WritePrivateProfileStringW", reinterpret_cast<const void*>(&CountedWriteString)},
    };
    for (const auto& [name, replacement] : counted) {
      Require(test::ReplaceImport(library.module, "kernel32.dll", name, replacement),
              "count the library's uses of the lists");
    }
  }

  const LoadedLibrary library;
};

// Counted in uses of the files rather than timed, so that a slow machine passes too: a lookup per
// entry would multiply them by the length of the list.
TEST_CASE_FIXTURE(CountingHost,
                  "Long white lists are read whole for the first listing, not an entry at a time") {
  Rate(L"early.exe", "name='Early' adv='1'");
  const SampleProgram early{L"early.exe"};

  const Tick start = Tick::Now();
  ListingHost host;
  host.Scan();
  MESSAGE("first listing after ", start.Elapsed().count(), " ms");
  CHECK(listUses.load() > 0);
  CHECK(listUses.load() <= kMostListReads);
}

// The stop touches neither list, and ends the window thread within its own wait for it: otherwise
// the library's window would still be there.
TEST_CASE_FIXTURE(CountingHost, "Long white lists hold up no stop soon after the start") {
  ListingHost host;
  const int usesAtStart = listUses;
  const Tick start = Tick::Now();
  host.TerminateZipto();
  MESSAGE("stop took ", start.Elapsed().count(), " ms");
  CHECK(listUses.load() == usesAtStart);
  CHECK_FALSE(FindManagerWindow());
}

}  // namespace
}  // namespace kelozipto::test
