#include "optimise/optm_item.h"

#include <string>

#include <doctest/doctest.h>

#include "optimise/service_stopper.h"
#include "support/sample_service.h"

namespace kelozipto {
namespace {

using enum Reason;

// The whole buffer after the call, or "refused".
std::wstring AskText(const IOptmItem& item, ItemProperty property, DWORD capacity) {
  std::wstring buffer = L"######";
  return item.GetProperty(property, buffer.data(), &capacity) ? buffer : L"refused";
}

TEST_CASE("An item keeps the most important reason, and an unranked one only until the next") {
  const struct {
    Reason present, offered, kept;
  } cases[] = {
      {kHighCpu, kHighDiskIo, kHighCpu},          {kHighDiskIo, kHighCpu, kHighCpu},
      {kHighUsage, kMemoryInGame, kHighUsage},    {kHung, kBundled, kBundled},
      {kAdvised, kManyProcesses, kManyProcesses}, {kManyProcesses, kPopups, kPopups},
      {kStartup, kManyProcesses, kStartup},
  };
  for (const auto& [present, offered, kept] : cases) {
    COptmProcess item;
    item.reason = present;
    SetReason(item, offered);
    CHECK(item.GetReason() == kept);
  }
}

TEST_CASE("A text property is cut to the buffer and writes nothing past its terminator") {
  using namespace std::string_literals;
  COptmService item;
  item.reason = kBundled;
  item.alertText = L"ab";
  CHECK(AskText(item, ItemProperty::kAlertText, 6) == L"ab\0###"s);
  CHECK(AskText(item, ItemProperty::kReasonText, 2) == L"捆\0####"s);
  CHECK(AskText(item, ItemProperty::kReasonText, 0) == L"refused");

  item.reason = kCondition;
  CHECK(AskText(item, ItemProperty::kReasonText, 6) == L"######");
  item.residue = true;
  CHECK(AskText(item, ItemProperty::kReasonText, 6) == L"残留项\0##"s);
}

TEST_CASE("A number property needs a known id and a buffer of four bytes") {
  COptmProcess item;
  item.level = 3;
  int answer = 7;
  DWORD four = 4;
  DWORD eight = 8;
  CHECK_FALSE(item.GetProperty(ItemProperty::kRecommended, &answer, &eight));
  CHECK_FALSE(item.GetProperty(ItemProperty::kRecommended, nullptr, &four));
  CHECK_FALSE(item.GetProperty(ItemProperty::kRecommended, &answer, nullptr));
  CHECK_FALSE(item.GetProperty(ItemProperty{0x206}, &answer, &four));
  CHECK(answer == 7);

  CHECK(item.GetProperty(ItemProperty::kRecommended, &answer, &four));
  CHECK(answer == 1);
  CHECK(item.GetProperty(ItemProperty::kSortKey, &answer, &four));
  CHECK(answer == -1);
}

TEST_CASE("The host's copy of an item has references of its own") {
  COptmProcess original;
  original.AddRef();
  IOptmItem* const copy = new COptmProcess{original};
  CHECK(copy->AddRef() == 2);
  copy->Release();
  copy->Release();
  CHECK(original.AddRef() == 3);
}

TEST_CASE("Optimising an item ends its program, but not a later one with the same id") {
  const test::SampleProgram target{L"target.exe"};
  const test::SampleProgram newcomer{L"newcomer.exe"};
  COptmProcess item;
  item.pid = newcomer.Pid();
  item.creationTime = newcomer.Identity().creationTime - 1;
  item.Optimize();

  item.pid = target.Pid();
  item.creationTime = target.Identity().creationTime;
  CHECK(item.Optimize());
  CHECK(target.WaitForExit());
  CHECK(newcomer.IsRunning());
}

TEST_CASE("Optimising a service item stops the service once the item has a stopper") {
  const test::SampleService service{L"Stoppable"};
  CServiceStopper stopper;
  COptmService item;
  item.serviceName = service.Name();
  CHECK_FALSE(item.Optimize());

  item.stopper = &stopper;
  CHECK(item.Optimize());
  CHECK(service.WaitForState(SERVICE_STOPPED));
}

}  // namespace
}  // namespace kelozipto
