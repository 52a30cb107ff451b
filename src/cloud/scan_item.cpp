#include "cloud/scan_item.h"

#include <algorithm>
#include <iterator>

#include "base/file_version.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr std::wstring_view kWhiteSpace = L" \t\r\n\v\f";

// These lead the query text, in this order.
constexpr std::wstring_view kLeadingKeys[] = {
    L"js.sNAME",  L"js.sDES", L"js.FDES", L"js.PNA",  L"js.SNA", L"js.dNAME",
    L"js.BIND",   L"js.POP",  L"js.BTSP", L"js.RESP", L"js.LOW", L"js.NET",
    L"js.MEM",    L"js.IO",   L"js.CPU",  L"js.ORNA", L"js.INA", L"js.CNA",
    L"js.PEPATH", L"js.ARG",  L"js.pCMD", L"js.pSNA",
};

std::ptrdiff_t RankOf(std::wstring_view key) {
  return std::ranges::find(kLeadingKeys, key) - std::begin(kLeadingKeys);
}

// A program chooses its own command line, and a double bar in it would begin a further property.
std::wstring WithoutSeparators(std::wstring_view value) { return Join(Split(value, L'|'), L"|"); }

}  // namespace

bool PropertyScanItem::KeyOrder::operator()(std::wstring_view left, std::wstring_view right) const {
  const std::ptrdiff_t leftRank = RankOf(left);
  const std::ptrdiff_t rightRank = RankOf(right);
  return leftRank != rightRank ? leftRank < rightRank : left > right;
}

void PropertyScanItem::SetValue(std::wstring_view key, std::wstring_view value) {
  properties_[std::wstring{key}] = value;
}

std::wstring PropertyScanItem::GetQueryString() const {
  std::wstring text;
  for (const auto& [key, value] : properties_) {
    if (!text.empty()) text += L"||";
    text += key + L':' + WithoutSeparators(value);
  }
  return text;
}

void PropertyScanItem::SetPePath(std::wstring_view path) {
  subject_.imagePath = path;
  SetValue(L"js.PEPATH", path);
}

void PropertyScanItem::SetArgs(std::wstring_view arguments) {
  subject_.arguments = Trim(arguments, kWhiteSpace);
  if (!subject_.arguments.empty()) SetValue(L"js.ARG", subject_.arguments);
}

void PropertyScanItem::SetRequestParams(const CloudRequestInfo& request) {
  for (const auto& [key, value] : request.params) SetValue(key, value);
}

void PropertyScanItem::SetModuleVersion() { SetValue(L"js.DLLVER", GetModuleVersionText()); }

void CProcessScanItem::SetValue(std::wstring_view key, std::wstring_view value) {
  const std::wstring_view trimmed = Trim(value, kWhiteSpace);
  if (!trimmed.empty()) PropertyScanItem::SetValue(key, trimmed);
}

void CServiceScanItem::SetServiceName(std::wstring_view name) {
  Subject().serviceName = name;
  SetValue(L"js.sNAME", name);
}

void CServiceScanItem::SetPerUserTemplate(std::wstring_view templateName) {
  Subject().perUserInstance = true;
  Subject().templateName = templateName;
}

void CEmptyScanItem::OnComplete() {
  if (event_) event_->Set();
}

}  // namespace kelozipto
