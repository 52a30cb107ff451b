// Stands in for skyquery2.dll. Its cloud is the folder "verdicts" beside it, whose UTF-8 files are
// the replies; a query that has no file gets an empty reply.
//
//   updater.exe.xml       for any program named updater.exe
//   spooler.service.xml   for a query that names the service Spooler
//   hardware.xml          for the hardware profile, the one query without a key
//
// Its cache file is a log of what was asked: a line for each query (the key, a tab and the query
// text) and an empty line after each call. The log starts afresh once it has grown to 1 MiB.

#include <windows.h>

#include <atomic>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/files.h"
#include "base/handle.h"
#include "base/no_throw.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/text.h"
#include "skyquery2/version_facts.h"
#include "suite/bstr.h"
#include "suite/cloud_query_contract.h"

namespace kelozipto {

struct SmartCache {
  std::wstring logPath;
  std::atomic<unsigned> cancellations = 0;
};

namespace {

constexpr std::size_t kMaxLogBytes = kMiB;
constexpr std::size_t kMaxReplyBytes = kMiB;

std::wstring VerdictFileName(std::wstring_view key, std::wstring_view query) {
  constexpr std::wstring_view kServiceName = L"js.sNAME:";
  for (const auto& property : Split(query, L"||")) {
    if (property.starts_with(kServiceName) && property != kServiceName) {
      return ToLower(property.substr(kServiceName.size())) + L".service.xml";
    }
  }
  return key.empty() ? L"hardware.xml" : ToLower(FileNameOf(key)) + L".xml";
}

std::wstring ReadVerdict(const std::wstring& fileName) {
  // A service's name must not lead out of the folder.
  if (fileName.find_first_of(L"\\/:") != std::wstring::npos) return {};
  const auto bytes = ReadWholeFile(MakeModulePath(L"verdicts\\" + fileName), kMaxReplyBytes);
  if (!bytes) return {};
  std::wstring reply = Utf8ToCString(AsText(*bytes));
  if (reply.starts_with(L'\xFEFF')) reply.erase(0, 1);
  return reply;
}

UniqueHandle OpenLog(const std::wstring& path, DWORD access, DWORD disposition) {
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  return UniqueHandle{CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr)};
}

// One write for each call, so that the lines of several processes do not mix.
void LogQueries(const std::wstring& path, std::span<const SmartQueryRecord> records) {
  std::string lines;
  for (const auto& record : records) {
    const std::string line = CStringToUtf8(BstrText(record.key) + L'\t' + BstrText(record.text));
    lines += ReplaceAll(line, "\n", " ") + '\n';
  }
  lines += '\n';

  const UniqueHandle log = OpenLog(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, OPEN_ALWAYS);
  if (!log) return;
  if (GetFileSize(log.Get(), nullptr) >= kMaxLogBytes) {
    OpenLog(path, GENERIC_WRITE, TRUNCATE_EXISTING);
  }
  DWORD written = 0;
  WriteFile(log.Get(), lines.data(), lines.size(), &written, nullptr);
}

bool AnswerQueries(const SmartCache& cache, std::span<SmartQueryRecord> records) {
  const unsigned cancellationsBefore = cache.cancellations;
  LogQueries(cache.logPath, records);
  for (auto& record : records) {
    if (record.size != sizeof record || cache.cancellations != cancellationsBefore) return false;
    const auto fileName = VerdictFileName(TextOrEmpty(record.key), TextOrEmpty(record.text));
    ReplaceBstr(record.text, ReadVerdict(fileName));
  }
  return true;
}

}  // namespace

extern "C" {

__declspec(dllexport) SmartCache* __cdecl SmartCacheCreate(const SmartCacheParamBlock* parameters,
                                                           DWORD* status) {
  const bool valid = parameters && parameters->size == sizeof *parameters;
  if (status) *status = valid ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  if (!valid) return nullptr;
  return NoThrow(nullptr, [&] { return new SmartCache{FieldText(parameters->cachePath)}; });
}

__declspec(dllexport) void __cdecl SmartCacheClose(SmartCache* cache) { delete cache; }

// No reply is kept, so that a changed verdict file counts at once.
__declspec(dllexport) int __cdecl SmartCacheQuery(SmartCache*, SmartQueryRecord*) { return 0; }

__declspec(dllexport) int __cdecl SmartCacheQueryHips(SmartCache* cache,
                                                      HipsFileInfoRecord* record) {
  if (!cache || !record || record->size != sizeof *record) return 0;
  return NoThrow(false, [&] { return FillFromVersionResource(*record); });
}

__declspec(dllexport) int __cdecl SmartNetQueryEx2(SmartCache* cache, SmartQueryRecord* records,
                                                   DWORD count, DWORD, DWORD, const wchar_t*) {
  if (!cache || !records) return 0;
  return NoThrow(false, [&] { return AnswerQueries(*cache, {records, count}); });
}

__declspec(dllexport) void __cdecl SmartNetQueryCancel(SmartCache* cache) {
  if (cache) ++cache->cancellations;
}

}  // extern "C"
}  // namespace kelozipto
