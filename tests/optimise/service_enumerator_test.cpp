#include "optimise/service_enumerator.h"

#include <map>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/files.h"
#include "base/registry.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "engine_fixture.h"
#include "optimise/group_info.h"
#include "optimise/service_config.h"
#include "support/sample_service.h"
#include "support/test_clock.h"

namespace kelozipto {
namespace {

using test::SampleService;
using Texts = std::vector<std::wstring>;
using Params = std::map<std::wstring, std::wstring>;

struct Services : test::EngineFixture {
  void Rate(const SampleService& service, const std::wstring& attributes,
            const std::wstring& blocks = {}) {
    RateService(service.Name(), service.Path(), attributes, blocks);
  }

  // The parameters of the last question since the previous call; none when nothing was asked.
  Params TakeQuestionAbout(const SampleService& service) {
    Params found;
    std::erase_if(frame.serviceQueries, [&](const auto& query) {
      if (query.first.name != service.Name()) return false;
      CHECK(query.first.displayName == service.DisplayName());
      found = query.second.params;
      return true;
    });
    return found;
  }
};

void RegisterLibrary(const std::wstring& key, const std::wstring& library) {
  REQUIRE(RegistryKey::Create(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\" + key)
              .WriteText(L"ServiceDll", library));
}

TEST_CASE("A command line whose program is lost is cut at the first blank after its last dot") {
  const std::wstring root = ExpandEnvironment(L"%SystemRoot%");
  const Texts cases[] = {
      {L"\\SystemRoot\\a b.exe -k net", root + L"\\a b.exe", L" -k net"},
      {L"C:\\a.exe -c b.ini", L"C:\\a.exe -c b.ini", L""},
      {L"no dot", L"no dot", L""},
      {L"", L"", L""},
  };
  for (const Texts& expected : cases) {
    const auto [path, arguments] = SplitServiceCommandLine(expected[0]);
    CHECK(Texts{expected[0], path, arguments} == expected);
  }
}

TEST_CASE("A service in a shared host is known by its library, else by its host's image") {
  const std::wstring root = ExpandEnvironment(L"%SystemRoot%");
  const std::wstring library = root + L"\\system32\\hosted.dll";
  {
    const NoFsRedirectionScope nativeView;
    REQUIRE(WriteBufferToFile(library, "MZ"));
  }
  RegisterLibrary(L"Sync\\Parameters", L"%SystemRoot%\\system32\\hosted.dll");
  RegisterLibrary(L"Sync", L"C:\\overruled.dll");
  RegisterLibrary(L"_Odd", library);
  RegisterLibrary(L"Lost", L"\"C:\\lost.dll\"");

  constexpr DWORD kPerUser = SERVICE_WIN32_SHARE_PROCESS | 0xC0;
  const struct {
    std::wstring name;
    DWORD type;
    std::wstring templateName, imagePath;
  } cases[] = {
      {L"Sync", SERVICE_WIN32_SHARE_PROCESS, L"", library},
      {L"Sync_4f_a1", kPerUser, L"Sync", library},
      {L"_Odd", kPerUser, L"_Odd", library},
      {L"Sync_4f", SERVICE_WIN32_SHARE_PROCESS, L"", root + L"\\system32\\SvcHost.exe"},
      {L"Lost", SERVICE_WIN32_SHARE_PROCESS, L"", HostPath()},
  };
  for (const auto& expected : cases) {
    const ServiceRecord record =
        MakeServiceRecord({.name = expected.name,
                           .commandLine = L"%SystemRoot%\\system32\\SvcHost.exe -k net",
                           .type = expected.type,
                           .pid = GetCurrentProcessId()});
    CHECK(Texts{record.name, record.templateName, record.imagePath, record.arguments} ==
          Texts{expected.name, expected.templateName, expected.imagePath, L"-k net"});
    CHECK(record.perUserInstance == (expected.type == kPerUser));
  }
}

TEST_CASE_FIXTURE(Services, "A service is listed with its process for as long as it runs") {
  const SampleService service{L"Updater"};
  CHECK(serviceEnumerator.GetRunningServicePids()[L"Updater"] == service.Pid());
  CHECK(serviceEnumerator.GetServicePid(L"Updater") == service.Pid());
  const auto records = CollectProcessServices(serviceEnumerator, service.Pid());
  REQUIRE(records.size() == 1);
  CHECK(
      Texts{records[0].name, records[0].imagePath, records[0].description, records[0].arguments} ==
      Texts{L"Updater", service.Path(), service.Description(), sample::kService});

  REQUIRE((service.Stop() && service.WaitForState(SERVICE_STOPPED)));
  CHECK_FALSE(serviceEnumerator.GetRunningServicePids().contains(L"Updater"));
  CHECK(serviceEnumerator.GetServicePid(L"Missing") == 0);
  CHECK(serviceEnumerator.FillServiceRecord(L"Missing").name == L"Missing");
}

TEST_CASE_FIXTURE(Services, "Services are asked about until they have rules, then listed by name") {
  const SampleService lower{L"alpha"};
  const SampleService upper{L"Beta"};
  CHECK(serviceEnumerator.ScanServices({}).empty());
  CHECK(TakeQuestionAbout(lower) == Params{{L"js.from", L"GetServices"}, {L"js.cache", L"0"}});

  Rate(lower, L"name='Alpha' adv='0' groupname='G' noncheck='1'", L"<POP adv='2' label='ads'/>");
  Rate(upper, L"groupname='G' groupsort='9'");
  CHECK(serviceEnumerator.ScanServices({}).size() == 1);

  CGroupInfoMap groups;
  const auto items = serviceEnumerator.ScanServices({.keepAll = true, .groups = &groups});
  REQUIRE(items.size() == 2);
  CHECK(TakeQuestionAbout(lower).empty());
  CHECK(items[0].description == L"Beta");
  const COptmService& item = items[1];
  CHECK(item.Identity() == lower.Identity());
  CHECK(Texts{item.name, item.serviceName, item.description, item.path, item.hostPath} ==
        Texts{L"alpha", L"alpha", L"Alpha", lower.Path(), lower.Path()});
  CHECK(std::vector{item.level, item.givenLevel, item.checked} == std::vector{2, 2, 1});
  CHECK(item.reason == Reason::kPopups);
  CHECK(item.flags == 0);
  CHECK((IsVistaOrLater() || item.memory > 0));
  CHECK(groups.FindGroup(L"G")->GetPath() == lower.Path());
  CHECK(groupTable.GetGroupRecord(lower.Identity()).value().services.at(L"alpha").checked == 0);
  CHECK_FALSE(groupTable.GetGroupRecord(DWORD{0}));

  CHECK(serviceEnumerator.ScanGroupServices(L"g", nullptr).size() == 2);
  CHECK(serviceEnumerator.ScanGroupServices(L"H", nullptr).empty());
}

TEST_CASE(
    "A stale rule is asked for with the whole record, and by the table's scan only when told") {
  TestClock clock;
  Services fixture;
  CServiceEnumerator& enumerator = fixture.serviceEnumerator;
  const SampleService service{L"Stale"};
  fixture.Rate(service, L"name='a' adv='1' groupname='G' cache='1|0'");
  enumerator.ScanServices({});
  clock.Advance(25h);

  CHECK(enumerator.ScanServices({}).size() == 1);
  CHECK(fixture.TakeQuestionAbout(service)[L"js.from"] == L"getservice2");
  enumerator.ScanGroupServices(L"G", nullptr);
  CHECK(fixture.TakeQuestionAbout(service)[L"js.from"] == L"getservicegroup2");

  GroupRecords records;
  enumerator.UpdateHostServices(records, {});
  CHECK(fixture.TakeQuestionAbout(service).empty());
  enumerator.UpdateHostServices(records, {.kind = CloudRequestInfo::Kind::kAlways});
  Params params = fixture.TakeQuestionAbout(service);
  CHECK(params.erase(L"js.updatereason") == 1);
  CHECK(params == Params{{L"js.from", L"updatehostproc"}, {L"js.once", L"0"}, {L"js.cache", L"1"}});
}

TEST_CASE_FIXTURE(Services, "The host scans attach a service to its own process and to no other") {
  const SampleService rated{L"Rated"};
  const SampleService unknown{L"Unknown"};
  Rate(rated, L"name='Good' adv='1'");
  GroupRecords records;
  processScanner.ScanUninstallHostProcesses(records, {});
  --records.at(unknown.Pid()).creationTime;

  serviceEnumerator.UpdateHostServices(records, {});
  CHECK(records.at(rated.Pid()).services.at(L"Rated").Identity() == rated.Identity());
  CHECK(records.at(unknown.Pid()).services.empty());
  CHECK(TakeQuestionAbout(unknown)[L"js.once"] == L"1");
  CHECK(groupTable.GetGroupRecord(rated.Identity()).value().services.empty());

  serviceEnumerator.ScanUninstallHostServices(records, {.params = {{L"js.UNINSTALL", L"1"}}});
  CHECK(TakeQuestionAbout(rated) == Params{{L"js.from", L"getuninstallhostproc2"},
                                           {L"js.cache", L"1"},
                                           {L"js.UNINSTALL", L"1"}});
  CHECK(groupTable.GetGroupRecord(rated.Identity()).value().services.at(L"Rated").description ==
        L"Good");
}

}  // namespace
}  // namespace kelozipto
