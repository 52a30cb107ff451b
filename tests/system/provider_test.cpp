// Two processes that each load the built library: the provider host, and the test as its reader.
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <doctest/doctest.h>

#include "base/com.h"
#include "base/library.h"
#include "base/numbers.h"
#include "base/text.h"
#include "base/window.h"
#include "model/messages.h"
#include "model/suite_windows.h"
#include "monitor/provider_client.h"
#include "support/clock_shift.h"
#include "support/fake_provider.h"
#include "support/loaded_library.h"
#include "support/newcomer.h"
#include "support/object_type.h"
#include "support/png_pixels.h"
#include "support/sample_service.h"
#include "support/siblings.h"
#include "system/listing_host.h"
#include "system/provider_host.h"

namespace kelozipto::test {
namespace {

const DWORD kLimit = ToTimeout(kPatience);
constexpr DWORD kShortLimit = 200;
constexpr DWORD kTerminatedExitCode = 99;
// Longer than the provider needs to hand a command to its worker and the worker to act on it.
constexpr auto kWorkerSettle = 1s;

class ProviderProcess : public OwnedProcess {
 public:
  explicit ProviderProcess(const Arguments& arguments = {}) {
    const std::wstring path = L"C:\\Samples\\provider_host.exe";
    Adopt(StartProgram(path, MakeCommandLine(path, arguments)));
    const auto ownsMainWindow = [this] {
      return ProcessIdOfWindow(FindWindowW(kNetmonMainWindowClass, nullptr)) == Pid();
    };
    Require(WaitUntil(ownsMainWindow), "start the provider");
    // Answered once the library's start is complete.
    SendMessageW(Manager(), WM_NULL, 0, 0);
  }

  HWND Manager() const { return provider_host::FindManagerWindow(Pid()); }

  void PassMinutes(int minutes) const { ClockShift{Pid()}.PassSeconds(Manager(), 60 * minutes); }

  void Send(CopyDataCode code, ByteView bytes) const {
    REQUIRE(SendCopyData(Manager(), static_cast<ULONG_PTR>(code), bytes, SMTO_BLOCK, kPatience));
  }
};

// The four clients. None of them needs the library started.
struct Reader {
  std::vector<BOOL> AskAll(DWORD limit) const {
    return {items->Scan(limit), residue->Scan(limit), load->Refresh(limit),
            network->Refresh(limit)};
  }

  const LoadedLibrary library;
  const ComPtr<IOptmScanEngine> items{library.CreateOptmScanEngine()};
  const ComPtr<IOptmScanEngine> residue{library.CreateUnistallScanEngine()};
  const ComPtr<IPerfResData> load{library.CreateResDataSource()};
  const ComPtr<IPerfNetData> network{library.CreateNetDataSource()};
};

const std::vector<BOOL> kAllServed(4, TRUE);
const std::vector<BOOL> kNoneServed(4, FALSE);

// Scans until the cloud's answer has brought the item of that name.
ComPtr<IOptmItem> ScanFor(IOptmScanEngine& engine, std::wstring_view name) {
  ComPtr<IOptmItem> item;
  REQUIRE(WaitUntil([&] {
    if (!engine.Scan(kLimit)) return false;
    for (DWORD index = 0; index < engine.GetCount(); ++index) {
      item.Reset(engine.GetItem(index));
      if (item->GetName() == name) return true;
    }
    return false;
  }));
  return item;
}

int NumberOf(const IOptmItem& item, ItemProperty property) {
  int number = 0;
  DWORD size = sizeof number;
  REQUIRE(item.GetProperty(property, &number, &size));
  return number;
}

// Its description, path, group and alert text.
std::vector<std::wstring> TextsOf(const IOptmItem& item) {
  wchar_t alert[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  item.GetProperty(ItemProperty::kAlertText, alert, &size);
  return {item.GetDescription(), ToLower(item.GetPath()), item.GetGroupName(), alert};
}

PerfDataItemRecord NewestOf(IPerfData& history) {
  REQUIRE(history.Refresh(kLimit));
  PerfDataItemRecord record{.size = sizeof record};
  REQUIRE(history.GetItem(history.GetCount() - 1, &record));
  return record;
}

Bytes Garbage(std::size_t size) {
  static std::minstd_rand random;
  Bytes bytes(size);
  std::ranges::generate(bytes, [] { return static_cast<std::uint8_t>(random() | 1); });
  return bytes;
}

TEST_CASE_FIXTURE(Reader, "A reader sees the provider's items and has it end them") {
  Rate(L"player.exe",
       "name='Player' groupname='Media' groupsort='250' category='2' alert_info='Save first'");
  Rate(L"Updater", "name='Updates' adv='2' category='3' alert_info='No more updates'");
  Rate(L"bystander.exe", "name='Bystander' adv='0'");
  const SampleProgram player{L"player.exe", {sample::kNoWindow}};
  const SampleProgram bystander{L"bystander.exe"};
  const SampleService updater{L"Updater"};
  const ProviderProcess provider;
  provider.PassMinutes(1);

  const auto program = ScanFor(*items, L"player.exe");
  CHECK(program->GetType() == ItemType::kProcess);
  CHECK(std::vector{program->GetId(), program->GetParentPid(), program->GetFlags()} ==
        std::vector{player.Pid(), GetCurrentProcessId(), kItemScanned});
  CHECK(TextsOf(*program) ==
        std::vector<std::wstring>{L"Player", ToLower(player.Path()), L"Media", L"Save first"});
  CHECK(program->GetChecked() == 1);
  CHECK(program->GetReason() != Reason::kNone);
  CHECK(NumberOf(*program, ItemProperty::kRecommended) == 1);
  CHECK(NumberOf(*program, ItemProperty::kResidue) == 1);
  CHECK(NumberOf(*program, ItemProperty::kCategory) == 2);
  CHECK(NumberOf(*program, ItemProperty::kSortKey) == -1);

  const auto service = ScanFor(*items, L"Updater");
  CHECK(service->GetType() == ItemType::kService);
  CHECK(service->GetId() == updater.Pid());
  CHECK(TextsOf(*service) ==
        std::vector<std::wstring>{L"Updates", ToLower(updater.Path()), L"", L"No more updates"});
  CHECK(service->GetChecked() == 1);
  CHECK(NumberOf(*service, ItemProperty::kCategory) == 3);

  CHECK(NumberOf(*ScanFor(*items, L"bystander.exe"), ItemProperty::kRecommended) == 0);
  CHECK(items->GetScore() > 0);
  CHECK(items->GetSmartMode());

  CHECK(program->Optimize());
  CHECK(service->Optimize());
  CHECK(player.WaitForExit() == kTerminatedExitCode);
  CHECK(updater.WaitForExit());
  CHECK(bystander.IsRunning());
}

TEST_CASE_FIXTURE(Reader, "An item takes its group with it, unless it is shown on its own") {
  Rate(L"viewer.exe", "name='Viewer' groupname='Office' groupselfshow='1'");
  Rate(L"editor.exe", "name='Editor' groupname='Office'");
  Rate(L"speller.exe", "name='Speller' groupname='Office'");
  const SampleProgram viewer{L"viewer.exe"};
  const SampleProgram editor{L"editor.exe"};
  const SampleProgram speller{L"speller.exe"};
  const ProviderProcess provider;
  for (const auto* name : {L"editor.exe", L"speller.exe"}) ScanFor(*items, name);

  CHECK(ScanFor(*items, L"viewer.exe")->Optimize());
  CHECK(viewer.WaitForExit());
  // The provider has finished with the command by the time it answers again.
  REQUIRE(items->Scan(kLimit));
  REQUIRE((editor.IsRunning() && speller.IsRunning()));

  CHECK(ScanFor(*items, L"editor.exe")->Optimize());
  CHECK(editor.WaitForExit());
  CHECK(speller.WaitForExit());
}

TEST_CASE_FIXTURE(Reader, "An id that has passed to a newcomer ends nothing, by item or command") {
  Rate(L"old.exe", "name='Old' adv='3'");
  std::optional<SampleProgram> old{std::in_place, L"old.exe"};
  const DWORD pid = old->Pid();
  const ProviderProcess provider;
  const auto item = ScanFor(*items, L"old.exe");
  const std::wstring path = old->Path();
  old.reset();
  const auto newcomer = StartUnderId(pid, path);

  CHECK_FALSE(item->Optimize());
  // Past the reader's own test: the provider's record is of the earlier process.
  REQUIRE(SendItemCommand(provider.Manager(), {pid}, kPatience));
  REQUIRE(items->Scan(kLimit));
  CHECK_FALSE(newcomer->WaitForExit(kWorkerSettle));
}

TEST_CASE_FIXTURE(Reader, "A service is stopped although its name is too long for the command") {
  const SampleService updater{L"UpdaterWithItsVersionInItsName130.0.6679.0"};
  Rate(updater.Name(), "name='Updates' adv='2'");
  const ProviderProcess provider;
  CHECK(ScanFor(*items, updater.Name())->Optimize());
  CHECK(updater.WaitForExit());
}

TEST_CASE_FIXTURE(Reader, "The residue scan finds busy software of category 1, and no other") {
  // A crowded machine would give real busy programs too little of itself.
  const ProviderProcess provider{{provider_host::kBusy, L"leftover.exe", L"worker.exe"}};
  REQUIRE(residue->Scan(kLimit));
  CHECK(residue->GetCount() == 0);

  Rate(L"leftover.exe", "name='Leftover' category='1'");
  Rate(L"idle.exe", "name='Idle' category='1'");
  Rate(L"worker.exe", "name='Worker' category='2'");
  const SampleProgram idle{L"idle.exe"};
  // Busy as well, but not left behind by software that is gone.
  const SampleProgram worker{L"worker.exe", {sample::kNoWindow}};
  std::list<SampleProgram> busy;
  for (int count = 0; count < 2; ++count) {
    busy.emplace_back(L"leftover.exe", Arguments{sample::kNoWindow});
  }

  const auto item = ScanFor(*residue, L"leftover.exe");
  CHECK(residue->GetCount() == 1);
  CHECK(std::wstring{item->GetDescription()} == L"Leftover");
  // One item for the software, with the share of both its programs.
  CHECK(item->GetCpu() == busy.size() * provider_host::kBusyPercent);
  CHECK(NumberOf(*item, ItemProperty::kSortKey) >= 0);

  CHECK(item->Optimize());
  const auto shown = std::ranges::find(busy, item->GetId(), &SampleProgram::Pid);
  REQUIRE(shown != busy.end());
  CHECK(shown->WaitForExit() == kTerminatedExitCode);
}

TEST_CASE_FIXTURE(Reader, "Each minute's records name what caused the traffic, with its icon") {
  Rate(L"loader.exe", "name='Loader' adv='1'");
  Rate(L"Sync", "name='Syncing' adv='1'");
  Rate(L"harmless.exe", "name='Harmless' adv='0'");
  const SampleProgram loader{L"loader.exe"};
  const SampleProgram harmless{L"harmless.exe"};
  const SampleService sync{L"Sync"};
  const Traffic traffic;
  traffic.SetTotal({.firstRate = kMiB, .secondRate = 3 * kMiB});
  const ProviderProcess provider;
  for (const auto* name : {L"loader.exe", L"harmless.exe", L"Sync"}) ScanFor(*items, name);

  const auto minuteOf = [&](const OwnedProcess& culprit) {
    traffic.SetProcess(culprit.Pid(), {.secondRate = 2 * kMiB});
    provider.PassMinutes(1);
    const PerfDataItemRecord record = NewestOf(*network);
    traffic.RemoveProcess(culprit.Pid());
    return record;
  };
  const auto textsOf = [](const PerfDataItemRecord& record) {
    return std::vector<std::wstring>{record.network.key, record.displayName, ToLower(record.path),
                                     record.serviceName};
  };

  const PerfDataItemRecord record = minuteOf(loader);
  CHECK(record.network.traffic == 3072);
  CHECK(network->GetHeaderValue1() == 3072);
  CHECK(textsOf(record) == std::vector<std::wstring>{Format(L"proc_%d_", loader.Pid()), L"Loader",
                                                     ToLower(loader.Path()), L""});
  const auto icon = ReadPngPixels(record.iconPath);
  CHECK((icon.at(0).at(0) >> 24) == 0);
  CHECK((icon.at(16).at(16) >> 24) == 0xFF);

  CHECK(textsOf(minuteOf(sync)) == std::vector<std::wstring>{Format(L"service_%d_Sync", sync.Pid()),
                                                             L"Syncing", ToLower(sync.Path()),
                                                             L"Sync"});
  CHECK(textsOf(minuteOf(harmless)) == std::vector<std::wstring>(4));
  loader.End();
  CHECK(textsOf(minuteOf(loader)) == std::vector<std::wstring>(4));
}

TEST_CASE_FIXTURE(Reader, "The history holds the last hour, oldest first") {
  const ProviderProcess provider;
  provider.PassMinutes(61);
  const PerfDataItemRecord newest = NewestOf(*load);
  CHECK(load->GetCount() == 60);
  CHECK(newest.resource.score > 0);
  CHECK(load->GetHeaderValue1() == newest.resource.score);
  CHECK(load->GetHeaderValue2() == newest.resource.level);

  PerfDataItemRecord oldest{.size = sizeof oldest};
  REQUIRE(load->GetItem(0, &oldest));
  CHECK(ToUint64(oldest.resource.localTime) < ToUint64(newest.resource.localTime));
  NewestOf(*network);
  CHECK(network->GetCount() == 60);
}

TEST_CASE_FIXTURE(Reader, "A reader gives up on a provider that is absent, silent, hung or dying") {
  CHECK(AskAll(INFINITE) == kNoneServed);
  {
    const ProviderProcess silent{{provider_host::kSwallow}};
    CHECK(AskAll(kShortLimit) == kNoneServed);
  }
  {
    const ProviderProcess hung{{provider_host::kHang}};
    CHECK_FALSE(items->Scan(INFINITE));
  }
  {
    const ProviderProcess dying{{provider_host::kDie}};
    CHECK_FALSE(residue->Scan(kShortLimit));
    CHECK(dying.WaitForExit());
    CHECK(AskAll(INFINITE) == kNoneServed);
  }
  const ProviderProcess successor;
  CHECK(AskAll(kLimit) == kAllServed);
}

TEST_CASE_FIXTURE(Reader, "Wrong sizes, garbage and wrong handles leave the provider serving") {
  using enum CopyDataCode;
  const ProviderProcess provider;
  for (const auto code : {kBundleEvent, kScan, kResData, kNetData, kItemCommand, kUninstallScan,
                          kWhiteProgram, kReloadExeEvents, kResidualCheck, CopyDataCode{7}}) {
    // The last is far beyond every record, yet a message that Wine's request pipe takes in one
    // write. A longer one waits for Wine's server to read it; if the provider reads this process's
    // memory meanwhile, the server stops this thread to do so, which breaks off the write, and Wine
    // ends this process.
    for (const std::size_t size : {0, 1, 87, 88, 89, 260, 531, 532, 533, 1244, 60'000}) {
      provider.Send(code, Garbage(size));
    }
  }

  HANDLE notAnEvent = nullptr;
  REQUIRE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), provider.Handle(), &notAnEvent,
                          0, FALSE, DUPLICATE_SAME_ACCESS));
  for (const auto code : {kScan, kResData, kNetData, kUninstallScan}) {
    provider.Send(code, AsBytes(PerfDataRequestBlock{.event = notAnEvent}));
  }

  CHECK(AskAll(kLimit) == kAllServed);
  UniqueHandle stillOpen;
  REQUIRE(DuplicateHandle(provider.Handle(), notAnEvent, GetCurrentProcess(), stillOpen.Put(), 0,
                          FALSE, DUPLICATE_SAME_ACCESS));
  CHECK(GetThreadId(stillOpen.Get()) == GetCurrentThreadId());
}

// Handles are multiples of 4, and the lowest free one is given out first.
constexpr UINT_PTR kHandleStep = 4;
constexpr UINT_PTR kHandlesProbed = 4096;

HANDLE HandleNumber(UINT_PTR index) { return reinterpret_cast<HANDLE>(index * kHandleStep); }

bool IsEvent(HANDLE handle) { return ObjectTypeName(handle) == L"Event"; }

// As one who can open the provider finds them. The copies go again at once: held by this process,
// the provider's events would count as shared.
std::vector<HANDLE> EventsOf(const OwnedProcess& process) {
  std::vector<HANDLE> events;
  for (UINT_PTR index = 1; index <= kHandlesProbed; ++index) {
    UniqueHandle copy;
    if (DuplicateHandle(process.Handle(), HandleNumber(index), GetCurrentProcess(), copy.Put(), 0,
                        FALSE, DUPLICATE_SAME_ACCESS) &&
        IsEvent(copy.Get())) {
      events.push_back(HandleNumber(index));
    }
  }
  return events;
}

ULONG HandleCountOf(HANDLE handle) {
  using QueryObject = LONG NTAPI(HANDLE, ULONG, void*, ULONG, ULONG*);
  static auto* const query = FindSystemFunction<QueryObject>(L"ntdll.dll", "NtQueryObject");
  constexpr ULONG kObjectBasicInformation = 0;
  struct {
    ULONG attributes, grantedAccess, handleCount, pointerCount, unused[10];
  } basic{};
  ULONG length = 0;
  REQUIRE(query(handle, kObjectBasicInformation, &basic, sizeof basic, &length) == 0);
  return basic.handleCount;
}

TEST_CASE_FIXTURE(Reader, "Forged event numbers close nothing of the provider's") {
  using enum CopyDataCode;
  const ProviderProcess provider;
  // A neighbour that opens the provider's named events makes them look like requesters' events.
  std::vector<UniqueHandle> named;
  for (int index = 0; index < provider_host::kNamedEvents; ++index) {
    const std::wstring name = provider_host::NamedEventName(provider.Pid(), index);
    named.emplace_back(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
    REQUIRE(named.back());
  }
  // Before any request, whose work may open and close events of its own.
  const std::vector<HANDLE> events = EventsOf(provider);
  REQUIRE(events.size() >= named.size());

  // Every number, also with the low bits that the system ignores, up to well past the handles of
  // a fresh process.
  std::vector<HANDLE> forged = events;
  for (UINT_PTR value = 0; value <= kHandlesProbed; ++value) {
    forged.push_back(reinterpret_cast<HANDLE>(value));
  }
  forged.push_back(INVALID_HANDLE_VALUE);
  for (const auto code : {kScan, kResData, kNetData, kUninstallScan}) {
    for (const HANDLE event : forged) {
      provider.Send(
          code, AsBytes(PerfDataRequestBlock{
                    .size = sizeof(PerfDataRequestBlock), .event = event, .sectionName = L"1(1)"}));
    }
  }

  for (const UniqueHandle& event : named) {
    CHECK_FALSE(WaitFor(event.Get(), 0ms));
    CHECK(HandleCountOf(event.Get()) == 2);
  }
  CHECK(std::ranges::includes(EventsOf(provider), events));
  CHECK(AskAll(kLimit) == kAllServed);
  provider.PassMinutes(1);
  CHECK(AskAll(kLimit) == kAllServed);
}

TEST_CASE_FIXTURE(Reader, "A section full of garbage leaves the reader alive") {
  FakeProvider provider;
  // Behind sound headers, so that the walk goes on to the very end of the section.
  const auto fill = [&](const ProviderSection& section, PerfRecordHeader header) {
    Bytes bytes = Garbage(section.size);
    for (std::size_t at = 0; at + sizeof header <= bytes.size(); at += header.size) {
      std::memcpy(&bytes[at], &header, sizeof header);
    }
    provider.Publish(section, bytes);
  };
  fill(kContentSection, {sizeof(PerfContentServiceRecord), static_cast<DWORD>(ItemType::kService)});
  fill(kResDataSection, {sizeof(PerfDataItemRecord), static_cast<DWORD>(PerfDataType::kResource)});
  provider.Publish(kNetDataSection, Garbage(kNetDataSection.size));

  CHECK(AskAll(kLimit) == kAllServed);
  // The view is whole pages, so it also holds the record that the section's size cuts short.
  REQUIRE(items->GetCount() == 1804);
  CHECK(wcslen(ComPtr { items->GetItem(1803) } -> GetPath()) == MAX_PATH);
  CHECK(wcslen(NewestOf(*load).path) == MAX_PATH - 1);
  CHECK(network->GetCount() == 0);
}

}  // namespace
}  // namespace kelozipto::test
