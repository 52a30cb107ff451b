#include "optimise/optm_item.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "base/no_throw.h"
#include "optimise/item_rating.h"
#include "optimise/process_closing.h"
#include "optimise/service_stopper.h"

namespace kelozipto {
namespace {

struct Finding {
  Reason reason;
  const wchar_t* text;
};

// The most important first.
constexpr Finding kFindings[] = {
    {Reason::kHighCpu, L"CPU高"},          {Reason::kHighDiskIo, L"卡硬盘"},
    {Reason::kHighUsageInGame, L"高占用"}, {Reason::kHighUsage, L"高占用"},
    {Reason::kMemoryInGame, L"占内存"},    {Reason::kMemory, L"占内存"},
    {Reason::kHighTraffic, L"占网速"},     {Reason::kSlowResponse, L"运行卡"},
    {Reason::kBundled, L"捆绑软件"},       {Reason::kHung, L"无响应"},
    {Reason::kDisturbing, L"有打扰"},      {Reason::kPopups, L"有广告"},
    {Reason::kStartup, L"开机启动"},
};

constexpr wchar_t kResidueText[] = L"残留项";

const Finding* FindFinding(Reason reason) {
  return std::ranges::find(kFindings, reason, &Finding::reason);
}

// Null when there is none.
const wchar_t* ReasonText(const OptmItemData& item) {
  const Finding* finding = FindFinding(item.reason);
  if (finding != std::end(kFindings)) return finding->text;
  return item.residue ? kResidueText : nullptr;
}

bool AnswerNumber(int number, void* buffer, DWORD size) {
  if (size != sizeof number) return false;
  std::memcpy(buffer, &number, sizeof number);
  return true;
}

// Writes nothing past the terminator, and nothing at all for a null text.
bool AnswerText(const wchar_t* text, void* buffer, DWORD capacity) {
  if (capacity == 0) return false;
  if (!text) return true;
  const auto characters = static_cast<wchar_t*>(buffer);
  characters[std::wstring_view{text}.copy(characters, capacity - 1)] = L'\0';
  return true;
}

}  // namespace

const RuleRecord& OptmItemData::GetRuleRecord() const {
  static const RuleRecord& defaultRule = *new RuleRecord;
  return rule ? *rule : defaultRule;
}

void OptmItemData::SetRuleRecord(RulePtr newRule) {
  rule = std::move(newRule);
  const RuleRecord& record = GetRuleRecord();
  groupName = record.groupname;
  groupExt = record.groupext;
  if (!record.name.empty()) description = record.name;
}

int ReasonRank(Reason reason) { return std::end(kFindings) - FindFinding(reason); }

void SetReason(OptmItemData& item, Reason reason) {
  if (ReasonRank(reason) >= ReasonRank(item.reason)) item.reason = reason;
}

BOOL OptmItem::GetProperty(ItemProperty property, void* buffer, DWORD* size) const {
  if (!buffer || !size) return FALSE;
  switch (property) {
    case ItemProperty::kRecommended: return AnswerNumber(level > 0, buffer, *size);
    case ItemProperty::kResidue: return AnswerNumber(residue, buffer, *size);
    case ItemProperty::kCategory: return AnswerNumber(category, buffer, *size);
    case ItemProperty::kAlertText: return AnswerText(alertText.c_str(), buffer, *size);
    case ItemProperty::kReasonText: return AnswerText(ReasonText(*this), buffer, *size);
    case ItemProperty::kSortKey: return AnswerNumber(sortKey, buffer, *size);
  }
  return FALSE;
}

void OptmItem::Release() {
  if (references_.DropLast()) delete this;
}

BOOL COptmProcess::Optimize() {
  return NoThrow([&] { KillProcessByTool(Identity()); });
}

bool COptmProcess::EvaluateRules(const Engine& engine) const {
  return RateUnderPresentLoad(engine, *this, kOwnRule) > 0;
}

BOOL COptmService::Optimize() {
  return stopper && NoThrow([&] { stopper->RequestStop(serviceName); });
}

bool COptmService::EvaluateRules(const Engine& engine) const {
  return RateUnderPresentLoad(engine, *this, serviceName) > 0;
}

}  // namespace kelozipto
