// What the tests of the verdict cache share: a cache with a clock of its own, short ways to tell
// it an answer and to ask it, and a folder for its files.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include <doctest/doctest.h>

#include "base/files.h"
#include "base/handle.h"
#include "cloud/scan_item_factory.h"
#include "cloud/verdict_cache.h"
#include "cloud/verdict_files.h"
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

// A folder of its own for the cache files.
struct StorageFixture : VerdictFixture {
  StorageFixture() { EnsureFolder(folder); }

  void Put(const wchar_t* name, const CacheFileContent& content) const {
    REQUIRE(WriteBufferToFile(folder + name, EncodeCacheFile(content)));
  }
  CacheFileContent Saved() const {
    return DecodeCacheFile(ReadWholeFile(path, 1 << 24).value_or(Bytes{}));
  }
  // As another process that has the file open, to itself unless it shares it.
  static UniqueHandle Hold(const std::wstring& file, DWORD sharing = 0) {
    UniqueHandle handle{
        CreateFileW(file.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr)};
    REQUIRE(handle);
    return handle;
  }

  static inline int count = 0;
  const std::wstring folder = L"C:\\Cache" + std::to_wstring(++count);
  const std::wstring path = folder + L"\\perfcld.dat";
};

}  // namespace kelozipto::test
