#include "cloud/query_service.h"

#include <algorithm>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/files.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/registry.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "cloud/cloud_white_list.h"
#include "cloud/hosted_image.h"
#include "cloud/popup_counts.h"
#include "cloud/unknown_items.h"
#include "monitor/disk_io_monitor.h"
#include "monitor/load_watch.h"
#include "monitor/process_io_totals.h"
#include "monitor/window_response.h"
#include "suite/host_contract.h"
#include "support/bad_libraries/bad_libraries.h"
#include "support/sample_program.h"
#include "support/siblings.h"
#include "support/text_files.h"
#include "support/verdict_fixture.h"
#include "support/waiting.h"

namespace kelozipto::test {
namespace {

struct Exchange {
  std::wstring query;
  std::wstring reply;

  bool Asked(const std::wstring& text) const { return query.find(text) != std::wstring::npos; }
};

struct ServiceFixture : VerdictFixture, IItemCallback, IProcessEventHandler, IWatchSummary {
  ServiceFixture() { DeleteFileW(logPath.c_str()); }

  void OnItemReply(const ICloudScanItem& item, std::wstring_view reply) override {
    exchanges.Lock()->push_back({item.GetQueryString(), std::wstring{reply}});
    cache.IngestCloudReply(item, reply);
  }
  void OnProcessEvent(const ProcessEventRecord& event) override { events.Lock()->push_back(event); }
  WatchSummary GetWatchSummary() const override { return {L"cpu", L"count"}; }

  ScanSources Sources() {
    return {commandLines, *this, diskIo, windows, ioTotals, popups, cache, L"1.2", L"h.exe"};
  }
  void Start() { service.Init(*this, *this, Sources()); }

  void Queue(const std::wstring& path) {
    service.QueueScanItem(MakeProcessScanItem({100}, 0, path, {}));
  }

  // Its event, which the item may outlive.
  std::shared_ptr<const Event> QueueBarrier() {
    auto event = std::make_shared<const Event>();
    service.QueueScanItem(std::make_unique<CEmptyScanItem>(event));
    return event;
  }

  // Has everything that is queued answered, and gives the exchanges since the last call.
  std::vector<Exchange> Pass() {
    const auto done = QueueBarrier();
    // The start wakes the worker too, and a second wake could split the next pass.
    std::exchange(started, true) ? service.Wake() : Start();
    REQUIRE(done->Wait(kPatience));
    return std::exchange(*exchanges.Lock(), {});
  }

  std::vector<std::size_t> BatchSizes() const {
    std::vector<std::size_t> sizes;
    for (const std::wstring& call : Split(Utf8ToCString(ReadTextFile(logPath)), L"\n\n")) {
      sizes.push_back(Split(call, L'\n').size());
    }
    return sizes;
  }

  const std::wstring logPath = MakeSuitePath(L"deepscan\\speedmem2.hg");
  const std::wstring libraryPath = MakeSuitePath(kCloudQueryLibraryFile);
  bool started = false;
  ScriptedCommandLines commandLines;
  CLoadWatch loadWatch;
  CDiskIoMonitor diskIo{loadWatch};
  CWndResponseManager windows{loadWatch};
  ProcessIoTotals ioTotals;
  PopupCounts popups;
  Guarded<std::vector<Exchange>> exchanges;
  Guarded<std::vector<ProcessEventRecord>> events;
  CCloudQueryService service;
};

TEST_CASE_FIXTURE(ServiceFixture, "Items travel in batches of at most fifty distinct keys") {
  for (int i = 0; i < 120; ++i) Queue(Format(L"c:\\%d.exe", i));
  GiveVerdict(L"77.exe", "<r><js name='found'/></r>");
  const std::vector<Exchange> first = Pass();
  REQUIRE(first.size() == 120);
  CHECK(first[77].Asked(L"js.PEPATH:c:\\77.exe||"));
  CHECK(first[76].reply.empty());
  CHECK(NameIn(Ask(cache, L"c:\\77.exe")) == L"found");

  for (const wchar_t* path : {L"a", L"a", L"b", L"a", L"a"}) Queue(path);
  CHECK(Pass().size() == 5);
  CHECK(BatchSizes() == std::vector<std::size_t>{50, 50, 20, 1, 2, 1, 1});

  // Without a wake.
  REQUIRE(clock.AwaitWaiter(5min));
  const std::wstring inSystem = JoinPath(SystemFolder(), L"x.exe");
  Queue(inSystem);
  clock.Advance(5min);
  REQUIRE(WaitUntil([&] { return exchanges.Lock()->size() == 1; }));
  const std::wstring key = Is64BitOs() ? JoinPath(WindowsFolder(), L"sysnative\\x.exe") : inSystem;
  CHECK(ContainsNoCase(Utf8ToCString(ReadTextFile(logPath)), L"\n" + key + L"\t"));
}

TEST_CASE_FIXTURE(ServiceFixture, "Queries carry the file's facts and the live figures") {
  const SampleProgram program{L"asked.exe"};
  const SampleProgram parent{L"parent.exe"};
  commandLines.lines = {{program.Pid(), program.CommandLine() + L" /x"}, {parent.Pid(), L"p /y"}};
  WriteTextFile(L"C:\\pop.log",
                "[1]\r\npath=" + CStringToUtf8(program.Path()) + "\r\npopNum=4\r\n");
  popups.LoadPopupStats(L"C:\\pop.log");
  const Traffic traffic;
  traffic.SetProcess(program.Pid(), {5 * kMiB, 6 * kMiB, 3 * kKiB, 4 * kKiB});
  diskIo.AddReadBytes(program.Pid(), 8 * 9 * kKiB);
  diskIo.RotateHistory();
  diskIo.Tick();
  const ServiceRecord hosted{.name = L"Svc",
                             .imagePath = program.Path(),
                             .description = std::wstring(31, L'd'),
                             .pid = program.Pid()};

  service.QueueScanItem(MakeProcessQueryItem(
      {.pid = program.Pid(), .path = program.Path(), .parentPid = parent.Pid()},
      MakeVerdictRequest(L"test", {}), commandLines, cache));
  service.QueueScanItem(MakeServiceQueryItem(hosted, {}));
  const std::vector<Exchange> asked = Pass();
  REQUIRE(asked.size() == 2);
  for (const std::wstring part :
       {L"js.POP:4||js.BTSP:1||", L"js.MEM:", L"js.CNA:", L"js.safever:1.2||js.mexe:h.exe||",
        L"js.WRTOTAL:0M||js.USRTM:", L"js.DLLVER:", L"js.CRTTM:1", L"js.NET:7||", L"js.UP:5||",
        L"js.DOWN:6||", L"js.IO:9||"}) {
    CAPTURE(part);
    for (const Exchange& exchange : asked) CHECK_MESSAGE(exchange.Asked(part), exchange.query);
  }
  for (const std::wstring part : {L"js.ARG:/x||js.pCMD:p /y||js.pSNA:", L"js.from:test||js.cache:0",
                                  L"js.LPRULE:count||js.LPCPU:cpu"}) {
    CAPTURE(part);
    CHECK_MESSAGE(asked[0].Asked(part), asked[0].query);
    CHECK_FALSE(asked[1].Asked(part));
  }
  CHECK_FALSE(asked[0].Asked(L"js.EXTTM"));

  CHECK(asked[1].Asked(L"js.sDES:" + std::wstring(30, L'd') + L"||"));
  service.QueueScanItem(MakeServiceQueryItem(hosted, {}));
  CHECK_FALSE(Pass().at(0).Asked(L"js.sDES"));
}

TEST_CASE("A copy of rundll32 counts only when its file is the genuine one") {
  // Else Wine reads its own program in place of any file of that name.
  RegistryKey::Create(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides")
      .WriteText(L"*rundll32.exe", L"native");
  ServiceFixture fixture;
  CCloudQueryService::Instance().Init(fixture, fixture, fixture.Sources());
  REQUIRE(CopyFileW(L"C:\\Samples\\genuine_rundll.dll", L"C:\\rundll32.exe", FALSE));
  CHECK(IsSystemRundll32(L"C:\\rundll32.exe"));
  CHECK_FALSE(IsSystemRundll32(L"C:\\Samples\\genuine_rundll.dll"));
  CHECK_FALSE(IsSystemRundll32(InstallSample(L"rundll32.exe")));
  CCloudQueryService::Instance().Stop();
}

TEST_CASE_FIXTURE(ServiceFixture, "Without a library every item gets its own query back") {
  REQUIRE(DeleteFileW(libraryPath.c_str()));
  Queue(L"c:\\a.exe");
  const Exchange exchange = Pass().at(0);
  CHECK(exchange.reply == exchange.query);
  CHECK_FALSE(service.QueryHipsCache(HostPath()));
}

TEST_CASE_FIXTURE(ServiceFixture, "A library that faults costs only its answers") {
  REQUIRE(CopyFileW(sample::kFaultingQueryLibrary, libraryPath.c_str(), FALSE));
  for (int pass = 0; pass < 2; ++pass) {
    Queue(L"c:\\a.exe");
    CHECK(Pass().size() == 1);
  }
}

TEST_CASE_FIXTURE(ServiceFixture, "The stop cancels a blocked query and frees what waits") {
  struct Tracked final : PropertyScanItem {
    explicit Tracked(std::shared_ptr<int> held) : PropertyScanItem({}), token(std::move(held)) {}
    ScanItemType GetType() const override { return ScanItemType::kProcess; }
    void Collect(const ScanSources&) override {}
    std::shared_ptr<int> token;
  };
  const auto token = std::make_shared<int>();
  const auto queueTracked = [&] { service.QueueScanItem(std::make_unique<Tracked>(token)); };

  REQUIRE(CopyFileW(sample::kBlockingQueryLibrary, libraryPath.c_str(), FALSE));
  const UniqueHandle blocks{sample::OpenQueryBlocksEvent()};
  queueTracked();
  const auto inPass = QueueBarrier();
  Start();
  REQUIRE(WaitFor(blocks.Get(), kPatience));
  queueTracked();
  const auto behind = QueueBarrier();

  service.Stop();
  queueTracked();
  CHECK(WaitUntil([&] { return token.use_count() == 1; }));
  CHECK((inPass->IsSet() && !behind->IsSet()));
  CHECK(exchanges.Lock()->empty());
}

TEST_CASE_FIXTURE(ServiceFixture, "Start notices are limited to 301 a minute, exits are not") {
  AdProcessNotice notice{.imagePathA = L"A", .commandLineA = L"a", .commandLineB = L"b"};
  std::ranges::fill(notice.imagePathB, L'B');
  const auto submit = [&](DWORD pid, bool isStart) {
    notice.pid = pid;
    notice.isStart = isStart;
    service.SubmitProcessEvent(notice);
  };
  submit(8, false);
  for (DWORD pid = 1001; pid <= 1305; ++pid) submit(pid, true);
  submit(2000, false);
  clock.Advance(59s);
  submit(3000, true);
  clock.Advance(1s);
  submit(4000, true);

  Start();
  REQUIRE(WaitUntil([&] {
    const auto seen = events.Lock();
    return !seen->empty() && seen->back().pid == 4000;
  }));
  const std::vector<ProcessEventRecord> seen = *events.Lock();
  REQUIRE(seen.size() == 303);
  const auto textsOf = [](const ProcessEventRecord& event) {
    return std::vector{event.imagePath, event.commandLine, event.creatorPath};
  };
  CHECK((seen[300].pid == 1301 && seen[300].started && !seen[301].started));
  CHECK(textsOf(seen[300]) == std::vector<std::wstring>{std::wstring(518, L'B'), L"b", L"A"});
  CHECK(textsOf(seen[301]) == std::vector<std::wstring>{L"A", L"a", L""});
}

TEST_CASE_FIXTURE(ServiceFixture, "What waits for a worker is bounded, and the oldest goes first") {
  constexpr std::size_t kItems = CCloudQueryService::kMaxQueuedItems;
  constexpr std::size_t kEvents = CCloudQueryService::kMaxQueuedEvents;
  AdProcessNotice notice{.isStart = false};
  for (DWORD pid = 1; pid <= kEvents + 10; ++pid) {
    notice.pid = 1000 + pid;
    service.SubmitProcessEvent(notice);
  }
  const auto dropped = QueueBarrier();
  for (std::size_t i = 0; i < kItems; ++i) Queue(Format(L"c:\\%d.exe", static_cast<int>(i)));
  // Whoever waited for it is let go, unanswered.
  CHECK(dropped->IsSet());

  // The barrier of the pass pushes out one more.
  const std::vector<Exchange> answered = Pass();
  REQUIRE(answered.size() == kItems - 1);
  CHECK(answered.front().Asked(L"c:\\1.exe"));
  CHECK(answered.back().Asked(Format(L"c:\\%d.exe", static_cast<int>(kItems - 1))));
  REQUIRE(WaitUntil([&] { return events.Lock()->size() == kEvents; }));
  CHECK(events.Lock()->front().pid == 1011);
}

TEST_CASE_FIXTURE(ServiceFixture, "Six unknown items of each kind are reported, once") {
  WriteTextFile(L"C:\\white.dat",
                "PENsb3VkV2hpdGVMaXN0PjxQcm9jZXNzIGNvdW50PScxJz53LmV4ZTwvUHJvY2Vzcz48"
                "U2VydmljZSBjb3VudD0nMSc+VzwvU2VydmljZT48L0Nsb3VkV2hpdGVMaXN0Pg==");
  CCloudWhiteList whiteList;
  REQUIRE(whiteList.Load(L"C:\\white.dat", ""));
  UnknownItems unknown{whiteList, service};
  const DWORD self = GetCurrentProcessId();

  unknown.QueueUnknownProcess({.pid = 4, .name = L"System"});
  unknown.QueueUnknownProcess({.pid = self, .name = L"MEMORY COMPRESSION"});
  unknown.QueueUnknownProcess({.pid = self, .name = L"W.exe"});
  unknown.QueueUnknownProcess({.pid = 0x7FFFFFF0, .name = L"gone.exe"});
  for (int i = 0; i < 10; ++i) unknown.QueueUnknownProcess({.pid = self});
  unknown.QueueUnknownService({.name = L"W"});
  unknown.QueueUnknownService({.name = L"Svc", .displayName = std::wstring(21, L'n')});
  unknown.QueueUnknownAdCallback({.pid = self});
  unknown.ReportUnknownItems();
  unknown.ReportUnknownItems();

  const std::vector<Exchange> asked = Pass();
  REQUIRE(asked.size() == 8);
  CHECK(asked[0].Asked(L"js.NREASON:AdCallback||js.NPATH:1||"));
  CHECK(asked[1].Asked(L"js.sNAME:Svc||"));
  CHECK(asked[1].Asked(L"js.SDSP:" + std::wstring(20, L'n') + L"||"));
  for (std::size_t i = 2; i < asked.size(); ++i) {
    CHECK(asked[i].Asked(L"js.NREASON:NtQuery||js.NPATH:1||js.NAME:None||"));
  }
}

}  // namespace
}  // namespace kelozipto::test
