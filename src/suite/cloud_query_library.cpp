#include "suite/cloud_query_library.h"

#include <algorithm>
#include <span>
#include <utility>

#include "base/fault_guard.h"
#include "base/library.h"
#include "base/scope_exit.h"
#include "base/text.h"
#include "suite/bstr.h"

namespace kelozipto {
namespace {

constexpr wchar_t kProductName[] = L"ZodaZuvo";
constexpr wchar_t kModuleName[] = L"durer";
constexpr DWORD kMaxCacheBytes = 0x1400000;
constexpr DWORD kMaxCacheEntries = 50000;
constexpr DWORD kCacheQueryKind = 4;
constexpr wchar_t kQueryTag[] = L"jsid:1";

void InitCloudQueryRecord(SmartQueryRecord& record) {
  record = {};
  record.size = sizeof record;
}

void FreeCloudQueryRecord(const SmartQueryRecord& record) {
  for (const BSTR text : {record.key, record.result144, record.result148, record.result152,
                          record.result160, record.result164, record.text}) {
    SysFreeString(text);
  }
}

void FreeHipsFileInfo(const HipsFileInfoRecord& record) {
  for (const BSTR text :
       {record.path, record.result64, record.result72, record.result80, record.signer,
        record.company, record.description, record.version, record.internalName, record.result112,
        record.originalName, record.productName, record.result124}) {
    SysFreeString(text);
  }
}

// Runs a call that works on `records`. A call that faults may have freed their texts already, so
// those are given up, never read or freed, and the records start again from copies.
template <class Call>
bool CallWithRecords(std::span<SmartQueryRecord> records, Call call) {
  struct Question {
    UniqueBstr key;
    UniqueBstr text;
  };
  const auto copy = [](BSTR text) { return text ? MakeBstr(text) : UniqueBstr{}; };
  std::vector<Question> questions;
  for (const auto& record : records) questions.push_back({copy(record.key), copy(record.text)});

  int result = 0;
  if (RunGuarded([&] { result = call(); })) return result != 0;

  for (std::size_t index = 0; index < records.size(); ++index) {
    InitCloudQueryRecord(records[index]);
    records[index].key = questions[index].key.Release();
    records[index].text = questions[index].text.Release();
  }
  return false;
}

FileFacts ReadFileFacts(const HipsFileInfoRecord& record) {
  FileFacts facts;
  facts.fileValue = record.fileValue;
  if (record.returnedFacts & kFileFactSigner) facts.signer = BstrText(record.signer);
  if (record.returnedFacts & kFileFactVersion) {
    facts.company = BstrText(record.company);
    facts.description = BstrText(record.description);
    facts.version = BstrText(record.version);
    facts.internalName = BstrText(record.internalName);
    facts.originalName = BstrText(record.originalName);
    facts.productName = BstrText(record.productName);
  }
  return facts;
}

}  // namespace

SmartQueryArray::~SmartQueryArray() { std::ranges::for_each(records_, FreeCloudQueryRecord); }

std::size_t SmartQueryArray::Add(std::wstring_view key) {
  UniqueBstr keyText = key.empty() ? UniqueBstr{} : MakeBstr(key);
  SmartQueryRecord& record = records_.emplace_back();
  InitCloudQueryRecord(record);
  record.key = keyText.Release();
  return records_.size() - 1;
}

std::wstring SmartQueryArray::Key(std::size_t index) const {
  return BstrText(records_.at(index).key);
}

void SmartQueryArray::SetText(std::size_t index, std::wstring_view text) {
  ReplaceBstr(records_.at(index).text, text);
}

std::wstring SmartQueryArray::Text(std::size_t index) const {
  return BstrText(records_.at(index).text);
}

void SmartQueryArray::OfferFileValue(std::size_t index, const FileValue& value) {
  FileValue& held = records_.at(index).fileValue;
  if (held == FileValue{}) held = value;
}

CCloudQueryLib::~CCloudQueryLib() { CloseCache(); }

bool CCloudQueryLib::Load(const std::wstring& path) {
  if (path.empty()) return false;
  if (CurrentBinding().module) return true;
  const HMODULE module = LoadLibraryByPath(path).Release();
  *binding_.Lock() = {
      .module = module,
      .netQuery = FindFunction<SmartNetQueryEx2Function>(module, "SmartNetQueryEx2"),
      .cacheCreate = FindFunction<SmartCacheCreateFunction>(module, "SmartCacheCreate"),
      .cacheClose = FindFunction<SmartCacheCloseFunction>(module, "SmartCacheClose"),
      .netQueryCancel = FindFunction<SmartNetQueryCancelFunction>(module, "SmartNetQueryCancel"),
      .cacheQuery = FindFunction<SmartCacheQueryFunction>(module, "SmartCacheQuery"),
      .cacheQueryHips = FindFunction<SmartCacheQueryHipsFunction>(module, "SmartCacheQueryHips"),
  };
  return true;
}

bool CCloudQueryLib::OpenCache(const std::wstring& cachePath) {
  CloseCache();
  const Binding binding = CurrentBinding();
  // A path that was cut to fit would name some other file.
  if (!binding.cacheCreate || cachePath.size() >= MAX_PATH) return false;

  SmartCacheParamBlock parameters{};
  parameters.size = sizeof parameters;
  CopyToField(parameters.productName, kProductName);
  CopyToField(parameters.moduleName, kModuleName);
  parameters.maxCacheBytes = kMaxCacheBytes;
  CopyToField(parameters.cachePath, cachePath);
  parameters.maxCacheEntries = kMaxCacheEntries;
  parameters.enabled = 1;

  DWORD status = 0;
  SmartCache* const cache =
      GuardedCall(nullptr, [&] { return binding.cacheCreate(&parameters, &status); });
  binding_.Lock()->cache = cache;
  return cache != nullptr;
}

void CCloudQueryLib::CloseCache() {
  SmartCache* const cache = std::exchange(binding_.Lock()->cache, nullptr);
  const auto cacheClose = CurrentBinding().cacheClose;
  if (cache && cacheClose) RunGuarded([&] { cacheClose(cache); });
}

bool CCloudQueryLib::CacheQuery(SmartQueryArray& queries, std::size_t index) {
  SmartQueryRecord& record = queries.records_.at(index);
  record.cacheQueryKind = kCacheQueryKind;
  const Binding binding = CurrentBinding();
  if (!binding.cacheQuery || !binding.cache) return false;
  return CallWithRecords({&record, 1}, [&] { return binding.cacheQuery(binding.cache, &record); });
}

bool CCloudQueryLib::NetQuery(SmartQueryArray& queries, std::size_t first, std::size_t count) {
  if (first >= queries.Size() || count > queries.Size() - first) return false;
  const Binding binding = CurrentBinding();
  if (!binding.netQuery || !binding.cache) return false;
  const auto batch = std::span{queries.records_}.subspan(first, count);
  return CallWithRecords(batch, [&] {
    return binding.netQuery(binding.cache, batch.data(), batch.size(), 0, 0, kQueryTag);
  });
}

std::optional<FileFacts> CCloudQueryLib::CacheQueryHips(std::wstring_view path, DWORD wantedFacts) {
  const Binding binding = CurrentBinding();
  if (!binding.cacheQueryHips || !binding.cache) return std::nullopt;

  HipsFileInfoRecord record{};
  record.size = sizeof record;
  record.wantedFacts = wantedFacts;
  ReplaceBstr(record.path, path);

  int filled = 0;
  // As with the query records, the texts are given up after a fault.
  if (!RunGuarded([&] { filled = binding.cacheQueryHips(binding.cache, &record); })) {
    return std::nullopt;
  }
  const ScopeExit freeTexts{[&] { FreeHipsFileInfo(record); }};
  if (!filled) return std::nullopt;
  return ReadFileFacts(record);
}

void CCloudQueryLib::CancelQuery() {
  const Binding binding = CurrentBinding();
  if (binding.netQueryCancel) RunGuarded([&] { binding.netQueryCancel(binding.cache); });
}

void CCloudQueryLib::Forget() { *binding_.Lock() = {}; }

}  // namespace kelozipto
