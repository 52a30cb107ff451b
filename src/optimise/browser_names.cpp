#include "optimise/browser_names.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/numbers.h"
#include "base/paths.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "suite/xml_document.h"

namespace kelozipto {
namespace {

constexpr wchar_t kCleanConfigPath[] = L"sweeper\\cleancfg.xml";
constexpr std::uint64_t kMaxCleanConfigBytes = 4 * kMiB;
constexpr const wchar_t* kOwnBrowsers[] = {L"Keloweb.exe", L"Kelonav.exe"};

bool IsOwnBrowser(std::wstring_view fileName) {
  return std::ranges::any_of(kOwnBrowsers,
                             [&](const wchar_t* own) { return EqualsNoCase(fileName, own); });
}

std::map<std::wstring, std::wstring> ReadBrowserNames() {
  const auto document = XmlDocument::Load(MakeSuitePath(kCleanConfigPath), kMaxCleanConfigBytes);
  const auto scan = document ? document->Select(L"root/scan") : std::nullopt;
  if (!scan) return {};

  std::map<std::wstring, std::wstring> names;
  for (const XmlNode& item : scan->Children(L"item")) {
    const std::wstring fileName = item.Attribute(L"proc").value_or(L"");
    std::wstring name = item.Attribute(L"name").value_or(L"");
    if (fileName.empty() || name.empty() || IsOwnBrowser(fileName)) continue;
    names.insert_or_assign(ToLower(fileName), std::move(name));
  }
  return names;
}

}  // namespace

void BrowserNames::LoadCleanConfig() {
  if (!IsVistaOrLater() || !names_.Lock()->empty()) return;
  auto names = ReadBrowserNames();
  names_.Lock()->merge(names);
}

std::optional<std::wstring> BrowserNames::LookupCleanItemName(const std::wstring& fileName) const {
  const auto names = names_.Lock();
  const auto found = names->find(fileName);
  if (found == names->end()) return std::nullopt;
  return found->second;
}

}  // namespace kelozipto
