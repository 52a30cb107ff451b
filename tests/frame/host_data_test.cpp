#include "frame/host_data.h"

#include <windows.h>

#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "support/text_files.h"

namespace kelozipto::test {
namespace {

COptmProcess Selected(const wchar_t* name, Reason reason, DWORD memory = 0) {
  COptmProcess item;
  item.name = name;
  item.reason = reason;
  item.memory = memory;
  item.checked = 1;
  return item;
}

TEST_CASE("a program's record carries the figure behind its reason, unless its group overrules") {
  const struct {
    Reason own;
    Reason shown;
    DWORD figure;
  } cases[] = {{Reason::kSlowResponse, Reason::kSlowResponse, 900},
               {Reason::kHighTraffic, Reason::kHighTraffic, 30},
               {Reason::kSlowResponse, Reason::kHighTraffic, 0},
               {Reason::kHung, Reason::kHung, 0}};
  for (const auto& [own, shown, figure] : cases) {
    COptmProcess item = Selected(L"a.exe", own);
    item.responseTime = 900;
    item.firstRate = 10;
    item.secondRate = 20;
    GroupedView view;
    view.reason = shown;
    const ProgramListing listing = MakeProgramListing(item, view);
    CHECK((listing.extension != nullptr) == (figure != 0));
    if (listing.extension) CHECK(listing.extension->value == figure);
  }
}

TEST_CASE("a block for the host has extensions of its own, and leaves the host's own alone") {
  std::vector<ProgramListing> programs(2);
  programs[0].Extension().value = 5;
  const AllDataPtr block = MakeAllDataBlock(programs, {});
  CHECK(block->programs[0].extension != programs[0].extension);
  CHECK(block->programs[0].extension->value == 5);
  CHECK_FALSE(block->services);

  static ProcDataExtBlock foreign{};
  block->programs[1].extension = &foreign;
  block->programCount = 100;
}

TEST_CASE("the dry run counts a program that strains the machine even when it is unchecked") {
  WriteTextFile(L"C:\\DryRun\\useroptm2.ini", "[kept.exe]\r\ncheck=0\r\n");
  UserChoices choices{L"C:\\DryRun"};
  choices.LoadUserCheckMap();
  std::vector programs{Selected(L"kept.exe", Reason::kHighDiskIo, 3'000'000'000),
                       Selected(L"kept.exe", Reason::kPopups, 1),
                       Selected(L"other.exe", Reason::kPopups, 3'000'000'000),
                       Selected(L"unselected.exe", Reason::kHung, 2)};
  programs.back().checked = 0;

  const SimulationResult result = SimulateClosing(programs, {}, choices);
  CHECK(result.programCount == 2);
  CHECK(result.memory == 6'000'000'000);
}

}  // namespace
}  // namespace kelozipto::test
