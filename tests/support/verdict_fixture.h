// What the tests of the verdict cache share: a cache with a clock of its own, and short ways to
// tell it an answer and to ask it.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "cloud/scan_item_factory.h"
#include "cloud/verdict_cache.h"
#include "monitor/monitor.h"
#include "suite/base_library.h"
#include "support/test_clock.h"

namespace kelozipto::test {

struct ScriptedCommandLines final : ICommandLines {
  std::wstring GetProcessCommandLine(DWORD pid) const override {
    ++reads;
    return lines.contains(pid) ? lines.at(pid) : L"";
  }

  std::map<DWORD, std::wstring> lines;
  mutable int reads = 0;
};

inline std::wstring Reply(const std::wstring& name, const std::wstring& attributes = {}) {
  return L"<reply><js name='" + name + L"' " + attributes + L"/></reply>";
}

// Empty without a rule.
inline std::wstring NameIn(const Verdict& verdict) {
  return verdict.rule ? verdict.rule->name : L"";
}

inline std::wstring Tell(CCloudVerdictCache& cache, const std::wstring& path,
                         const std::wstring& reply, const std::wstring& commandLine = {}) {
  return cache.IngestCloudReply(*MakeProcessScanItem({100}, 0, path, commandLine), reply);
}

inline Verdict Ask(CCloudVerdictCache& cache, const std::wstring& path,
                   const std::wstring& commandLine = {}) {
  return cache.LookupEventVerdict({.pid = 100, .imagePath = path, .commandLine = commandLine});
}

struct VerdictFixture {
  VerdictFixture() { LoadBaseLibraries(); }

  TestClock clock;
  CCloudVerdictCache cache;
};

}  // namespace kelozipto::test
