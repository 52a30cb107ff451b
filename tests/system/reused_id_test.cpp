// KillProcess as hosts call it: with the ids of programs that the library listed or never saw, and
// their images in whatever form the host has them. Windows gives the id of a process that has ended
// to a later one; a host that still holds the id from the library's list must not end the newcomer
// with it.
#include <windows.h>

#include <algorithm>
#include <list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/text.h"
#include "support/newcomer.h"
#include "support/sample_program.h"
#include "support/sample_service.h"
#include "system/running_host.h"

namespace kelozipto::test {
namespace {

using enum Progress;

// Longer than the 31 characters to which the lists cut a name.
constexpr wchar_t kLongName[] = L"program-with-a-name-longer-than-the-list.exe";
constexpr std::size_t kListedNameLength = 31;

using ImageForms = std::vector<std::pair<std::string, std::wstring>>;

// The forms in which a host may have a listed program's image, the list's own first.
ImageForms ListedForms(const std::wstring& path) {
  return {{"path", path},
          {"listed name", FileNameOf(path).substr(0, kListedNameLength)},
          {"forward slashes", ReplaceAll(path, L"\\", L"/")},
          {"long-path prefix", L"\\\\?\\" + path},
          {"no image", L""}};
}

std::wstring DevicePathOf(const std::wstring& path) {
  wchar_t device[MAX_PATH] = {};
  REQUIRE(QueryDosDeviceW(path.substr(0, 2).c_str(), device, MAX_PATH));
  return device + path.substr(2);
}

std::wstring ShortPathOf(const std::wstring& path) {
  wchar_t shortPath[MAX_PATH] = {};
  REQUIRE(GetShortPathNameW(path.c_str(), shortPath, MAX_PATH));
  REQUIRE(shortPath != path);
  return shortPath;
}

// Those that name the image, and no other, without a record of the id.
ImageForms NamingForms(const std::wstring& path) {
  ImageForms forms = ListedForms(path);
  forms.pop_back();
  forms.insert(forms.end(), {{"object manager's prefix", L"\\??\\" + path},
                             {"device prefix", L"\\\\.\\" + path},
                             {"device path", DevicePathOf(path)},
                             {"short path", ShortPathOf(path)}});
  return forms;
}

bool IsListed(ListingHost& host, DWORD pid) {
  const auto lists = host.Scan();
  ProcDataRecord* const end = lists->programs + lists->programCount;
  return std::find_if(lists->programs, end,
                      [&](const auto& record) { return record.pid == pid; }) != end;
}

// The worker ends programs in the order in which it is asked to, so this waits for all before.
void AwaitEarlierKills(ListingHost& host) {
  const SampleProgram marker{L"marker.exe"};
  const DWORD pid = marker.Pid();
  host.KillProcess(marker.Path().c_str(), &pid, 1);
  REQUIRE(marker.WaitForExit() == kTerminatedExitCode);
}

TEST_CASE("a listed program is ended in every form that its image comes in, its rule followed") {
  GiveVerdict(kLongName, R"(<reply><js name="Long" adv="3">)"
                         R"(<setservicestate>Dialer:4</setservicestate><rule/></js></reply>)");
  const SampleService dialer{L"Dialer"};
  const ImageForms forms = ListedForms(InstallSample(kLongName));
  std::list<SampleProgram> programs;
  for (std::size_t index = 0; index < forms.size(); ++index) programs.emplace_back(kLongName);
  ListingHost host;
  REQUIRE(WaitUntil([&] { return IsListed(host, programs.back().Pid()); }));

  auto program = programs.begin();
  for (const auto& [form, text] : forms) {
    CAPTURE(form);
    REQUIRE(ChangeServiceConfigW(dialer.ServiceHandle(), SERVICE_NO_CHANGE, SERVICE_DEMAND_START,
                                 SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr));
    const DWORD pid = program->Pid();
    host.KillProcess(text.c_str(), &pid, 1);
    CHECK(program->WaitForExit() == kTerminatedExitCode);
    CHECK(dialer.StartType() == SERVICE_DISABLED);
    ++program;
  }
}

TEST_CASE("an id that the host was not shown is ended only when the text names that very image") {
  // Known to the library's table of processes, from its first scan, and to nothing else.
  const SampleProgram known{L"known.exe"};
  const DWORD knownPid = known.Pid();
  ListingHost host;
  // Started after the host's lists and the table's scan, and so known to neither.
  const std::wstring path = InstallSample(kLongName);
  const std::wstring name = FileNameOf(path);
  const SampleProgram unrecorded{kLongName};
  const DWORD pid = unrecorded.Pid();
  for (const std::wstring& text :
       {std::wstring{}, name.substr(0, kListedNameLength - 1),
        name.substr(0, kListedNameLength + 1), InstallSample(L"other.exe"), FolderOf(path),
        L"\\\\?\\" + ReplaceAll(path, L"\\", L"/"),
        L"\\\\?\\" + FolderOf(path) + L"\\x\\..\\" + name}) {
    host.KillProcess(text.c_str(), &pid, 1);
  }
  host.KillProcess(path.c_str(), &knownPid, 1);
  AwaitEarlierKills(host);
  CHECK(unrecorded.IsRunning());
  CHECK(known.IsRunning());

  host.KillProcess(L"", &knownPid, 1);
  CHECK(known.WaitForExit() == kTerminatedExitCode);
  for (const auto& [form, text] : NamingForms(path)) {
    CAPTURE(form);
    const SampleProgram program{kLongName};
    const DWORD programPid = program.Pid();
    host.KillProcess(text.c_str(), &programPid, 1);
    CHECK(program.WaitForExit() == kTerminatedExitCode);
  }
}

void ScanUntilListed(ListingHost& host, std::wstring_view name) {
  REQUIRE(WaitUntil([&] {
    const auto lists = host.Scan();
    return FindRecord(lists->programs, lists->programCount, name) != nullptr;
  }));
}

// The newcomer is the sample at `newcomerPath`, or `old.exe` again when that is empty. A host may
// run only once in a process, so each case has a test of its own.
void ExpectNewcomerSpared(const std::wstring& newcomerPath) {
  Rate(L"old.exe", R"(name="Old" adv="3")");
  std::optional<SampleProgram> old{std::in_place, L"old.exe"};
  const DWORD pid = old->Pid();
  const std::wstring path = old->Path();
  RunningHost host;
  ScanUntilListed(host, L"old.exe");
  // Only once the last handle is closed may Windows give the id away.
  old.reset();
  const std::wstring& startedPath = newcomerPath.empty() ? path : newcomerPath;
  const auto newcomer = StartUnderId(pid, startedPath);

  std::vector<ProcDataRecord> chosen;
  Steps steps{kStarted};
  for (const auto& [form, text] : ListedForms(path)) {
    host.KillProcess(text.c_str(), &pid, 1);
    chosen.push_back(Choose(pid, text));
    steps.push_back(kProgram);
  }
  steps.push_back(kFinished);
  REQUIRE(host.AddProcData(chosen.data(), static_cast<int>(chosen.size())));
  REQUIRE(host.AddSystemOptm(kRunClosePrograms));
  // The worker takes its jobs in order, so the run ends after the kill requests have been served.
  CHECK(host.Run(host.DoOptm).steps == steps);
  CHECK(newcomer->IsRunning());

  // Once the host has been shown the newcomer, the same request ends it.
  host.Scan();
  host.KillProcess(startedPath.c_str(), &pid, 1);
  CHECK(newcomer->WaitForExit() == kTerminatedExitCode);
}

TEST_CASE("a listed program's id that has passed to a program of another image ends nothing") {
  ExpectNewcomerSpared(InstallSample(L"newcomer.exe"));
}

TEST_CASE("a listed program's id that has passed to a later copy of it ends nothing") {
  ExpectNewcomerSpared({});
}

}  // namespace
}  // namespace kelozipto::test
