#include "optimise/run_entries.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <string_view>

#include "base/text.h"

namespace kelozipto {
namespace {

OptmItemEntry MakeItemEntry(DWORD pid, std::wstring_view name, std::wstring_view path) {
  OptmItemEntry entry{};
  entry.pid = pid;
  CopyToField(entry.name, name);
  CopyToField(entry.path, path);
  return entry;
}

// Whether the field holds `text`, as far as that fits.
bool FieldHolds(std::span<const wchar_t> field, std::wstring_view text) {
  return EqualsNoCase(FieldText(field), text.substr(0, field.size() - 1));
}

std::vector<std::wstring> FullNamesOf(const OptmItemEntry& entry,
                                      std::span<const COptmService> scanned) {
  std::vector<std::wstring> names;
  for (const COptmService& service : scanned) {
    if (FieldHolds(entry.name, service.serviceName)) names.push_back(service.serviceName);
  }
  if (names.empty()) names.push_back(FieldText(entry.name));
  return names;
}

}  // namespace

OptmRunEntry MakeRunEntry(const COptmProcess& program, Reason reason) {
  return {reason, MakeItemEntry(program.pid, program.name, program.path), program.Identity()};
}

ServiceRunEntry MakeRunEntry(const COptmService& service) {
  return {MakeItemEntry(service.pid, service.serviceName, service.path), service.serviceName};
}

void AdoptScannedIdentity(OptmRunEntry& entry, std::span<const COptmProcess> scanned,
                          ImageNaming namesImage) {
  const std::wstring named = FieldText(entry.item.path);
  const auto shown = std::ranges::find_if(scanned, [&](const COptmProcess& program) {
    return program.pid == entry.item.pid &&
           (named.empty() || FieldHolds(entry.item.path, program.path) ||
            namesImage(named, program.path));
  });
  if (shown != scanned.end()) entry.process = shown->Identity();
}

std::vector<ServiceRunEntry> ResolveServiceEntries(std::span<const OptmItemEntry> entries,
                                                   std::span<const COptmService> scanned) {
  std::map<std::wstring, std::size_t> timesChosen;
  for (const OptmItemEntry& entry : entries) ++timesChosen[ToLower(FieldText(entry.name))];

  std::map<std::wstring, std::size_t> timesResolved;
  std::vector<ServiceRunEntry> resolved;
  for (const OptmItemEntry& entry : entries) {
    const std::wstring key = ToLower(FieldText(entry.name));
    const std::vector<std::wstring> names = FullNamesOf(entry, scanned);
    if (timesChosen[key] < names.size()) continue;
    resolved.push_back({entry, names[timesResolved[key]++ % names.size()]});
  }
  return resolved;
}

}  // namespace kelozipto
