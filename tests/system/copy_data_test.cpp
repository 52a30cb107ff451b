// What other processes can make the built library hold, and how long its longest lists take.
#include <windows.h>

#include <string>

#include <doctest/doctest.h>

#include "base/clock.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "support/footprint.h"
#include "support/sample_program.h"
#include "support/text_files.h"
#include "system/copy_data_sender_process.h"
#include "system/listing_host.h"

namespace kelozipto::test {
namespace {

constexpr unsigned kFloodRecords = 200'000;
constexpr std::int64_t kHeapSlack = 3 * kMiB;
constexpr std::size_t kLongList = 60'000;
// Far above what a single pass takes even on a loaded machine, far below a lookup per entry.
constexpr auto kLongListLimit = 15s;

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

TEST_CASE("Long white lists do not hold up the first listing") {
  WriteLongLists();
  Rate(L"early.exe", "name='Early' adv='1'");
  const SampleProgram early{L"early.exe"};

  const Tick start = Tick::Now();
  ListingHost host;
  host.Scan();
  const auto firstListing = start.Elapsed();
  MESSAGE("first listing after ", firstListing.count(), " ms");
  CHECK(firstListing < kLongListLimit);
}

TEST_CASE("Long white lists hold up no stop soon after the start") {
  WriteLongLists();
  const LoadedLibrary library;
  library.InitZipto();
  Pause(1s);
  const Tick start = Tick::Now();
  library.TerminateZipto();
  const auto stop = start.Elapsed();
  MESSAGE("stop took ", stop.count(), " ms");
  CHECK(stop < kLongListLimit);
}

}  // namespace
}  // namespace kelozipto::test
