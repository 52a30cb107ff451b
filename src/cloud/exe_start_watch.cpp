#include "cloud/exe_start_watch.h"

#include <utility>

#include "base/bytes.h"
#include "base/text.h"
#include "base/window.h"
#include "cloud/query_service.h"
#include "kelozipto/records.h"

namespace kelozipto {
namespace {

constexpr auto kNoticeTimeout = 2000ms;

bool OccursOrIsEmpty(std::wstring_view wanted, std::wstring_view name) {
  return wanted.empty() || ContainsNoCase(name, wanted);
}

}  // namespace

CExeStartWatchList& CExeStartWatchList::Instance() {
  CCloudQueryService& queryService = CCloudQueryService::Instance();
  static CExeStartWatchList& instance = *new CExeStartWatchList{queryService};
  return instance;
}

void CExeStartWatchList::Reset(HWND window) {
  Clear();
  window_ = window;
}

void CExeStartWatchList::Clear() { records_.Lock()->clear(); }

void CExeStartWatchList::Add(const IExeStartInfo* info) {
  if (!info) return;
  ExeStartWatchRecord record{ReplaceAll(TextOrEmpty(info->GetPathPattern()), L"/", L"\\"),
                             std::wstring{TextOrEmpty(info->GetProduct())},
                             std::wstring{TextOrEmpty(info->GetSigner())},
                             std::wstring{TextOrEmpty(info->GetMessageText())}};
  records_.Lock()->push_back(std::move(record));
}

void CExeStartWatchList::OnProcessStart(const ProcessEventRecord& event) const {
  if (!event.started) return;
  const auto record = Find(event.imagePath);
  if (!record || !FileMatches(*record, event.imagePath)) return;
  SendCopyData(window_, kExeStartNotice, AsBytes(record->message + L'\0'), SMTO_NORMAL,
               kNoticeTimeout);
}

std::optional<ExeStartWatchRecord> CExeStartWatchList::Find(std::wstring_view imagePath) const {
  const auto records = records_.Lock();
  for (const ExeStartWatchRecord& record : *records) {
    if (ContainsNoCase(imagePath, record.pathPattern)) return record;
  }
  return std::nullopt;
}

bool CExeStartWatchList::FileMatches(const ExeStartWatchRecord& record,
                                     const std::wstring& imagePath) const {
  if (record.product.empty() && record.signer.empty()) return true;
  const FileFacts facts = queryService_.QueryHipsCache(imagePath).value_or(FileFacts{});
  return OccursOrIsEmpty(record.product, facts.productName) &&
         OccursOrIsEmpty(record.signer, facts.signer);
}

}  // namespace kelozipto
