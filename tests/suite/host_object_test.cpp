#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/text.h"
#include "host/standin_host.h"
#include "suite/snapshot_provider.h"
#include "suite/tray_plugin.h"

namespace kelozipto::test {
namespace {

constexpr DWORD kListedPid = 70'001;

std::map<DWORD, SnapshotEntry> List(const CProcessSnapshotProvider& provider) {
  std::map<DWORD, SnapshotEntry> entries;
  ProcessSnapshot snapshot = provider.CreateProcessSnapshot();
  while (const auto entry = snapshot.Next()) entries[entry->pid] = *entry;
  return entries;
}

void CheckUsesToolhelp(const CProcessSnapshotProvider& provider) {
  const auto entries = List(provider);
  CHECK(entries.at(GetCurrentProcessId()).exeName == HostImageName());
  CHECK_FALSE(entries.contains(kListedPid));
  CHECK_FALSE(provider.GetProcessPathFromProvider(kListedPid));
  CHECK_FALSE(provider.GetProcessPathFromProvider(GetCurrentProcessId()));
}

TEST_CASE("processes and paths come from a host's enumeration object of version 4") {
  StandinHost host;
  CProcessSnapshotProvider provider;
  CheckUsesToolhelp(provider);
  REQUIRE(provider.AttachADInterface(&host));
  CHECK(
      EqualsNoCase(provider.GetProcessPathFromProvider(GetCurrentProcessId()).value(), HostPath()));

  host.ListOnly({{0, 0, L"idle"}, {kListedPid, 44, L"C:\\Programs\\a.exe"}});
  const auto entries = List(provider);
  CHECK(entries.size() == 2);
  CHECK(entries.at(kListedPid).parentPid == 44);
  CHECK(entries.at(kListedPid).exeName == L"a.exe");
  CHECK(provider.GetProcessPathFromProvider(kListedPid).value() == L"C:\\Programs\\a.exe");
  CHECK_FALSE(provider.GetProcessPathFromProvider(0));
  CHECK_FALSE(provider.GetProcessPathFromProvider(44));
  CHECK(host.OpenEnumerations() == 0);
}

TEST_CASE("a second attach that fails releases the first object and goes back to Toolhelp") {
  for (const std::optional<DWORD> version : {std::optional<DWORD>{3}, std::optional<DWORD>{}}) {
    StandinHost first;
    StandinHost second{{.enumeration = version}};
    first.ListOnly({{kListedPid}});
    second.ListOnly({{kListedPid}});
    CProcessSnapshotProvider provider;
    REQUIRE(provider.AttachADInterface(&first));
    CHECK_FALSE(provider.AttachADInterface(&second));
    CHECK(first.LiveObjects() == 0);
    CheckUsesToolhelp(provider);
  }
}

TEST_CASE("a null host detaches without a call into the old object") {
  StandinHost host;
  CProcessSnapshotProvider provider;
  REQUIRE(provider.AttachADInterface(&host));
  CHECK_FALSE(provider.AttachADInterface(nullptr));
  CHECK(host.LiveObjects() == 1);
  CheckUsesToolhelp(provider);
}

TEST_CASE("a snapshot finishes its walk on the object that it began with") {
  StandinHost first;
  StandinHost second;
  first.ListOnly({{11}, {12}});
  CProcessSnapshotProvider provider;
  REQUIRE(provider.AttachADInterface(&first));
  {
    ProcessSnapshot snapshot = provider.CreateProcessSnapshot();
    CHECK(snapshot.Next().value().pid == 11);
    REQUIRE(provider.AttachADInterface(&second));
    CHECK(first.LiveObjects() == 1);
    CHECK(snapshot.Next().value().pid == 12);
    CHECK_FALSE(snapshot.Next());
  }
  CHECK(first.LiveObjects() == 0);
  CHECK(first.OpenEnumerations() == 0);
}

TEST_CASE("a walk under way calls nothing more of the object once its host has detached") {
  StandinHost host;
  host.ListOnly({{11}, {12}});
  CProcessSnapshotProvider provider;
  REQUIRE(provider.AttachADInterface(&host));
  {
    ProcessSnapshot snapshot = provider.CreateProcessSnapshot();
    CHECK(snapshot.Next().value().pid == 11);
    CHECK_FALSE(provider.AttachADInterface(nullptr));
    CHECK_FALSE(snapshot.Next());
  }
  CHECK(host.OpenEnumerations() == 1);
  CHECK(host.LiveObjects() == 1);
  CheckUsesToolhelp(provider);
}

BOOL __stdcall FlagStarts(DWORD, const AdProcessNotice* notice, void* context, DWORD* answer, DWORD,
                          DWORD) {
  *answer = notice->isStart ? static_cast<TrayPlugin*>(context)->FlaggedAnswer() : kNoticePassed;
  return TRUE;
}

TEST_CASE("the latest tray plug-in alone calls back, and its version picks the flagged answer") {
  StandinHost older{{.trayPlugin = 2}};
  StandinHost newer{{.trayPlugin = 3}};
  StandinHost without{{.trayPlugin = std::nullopt}};
  TrayPlugin plugin;
  REQUIRE(plugin.Attach(older, FlagStarts, &plugin));
  CHECK(older.NotifyStart({100}) == 2u);
  CHECK(older.NotifyExit({100}) == 0u);

  REQUIRE(plugin.Attach(newer, FlagStarts, &plugin));
  CHECK_FALSE(older.NotifyStart({100}));
  CHECK(newer.NotifyStart({100}) == 0x10002u);

  CHECK_FALSE(plugin.Attach(without, FlagStarts, &plugin));
  CHECK(newer.LiveObjects() == 0);
}

}  // namespace
}  // namespace kelozipto::test
