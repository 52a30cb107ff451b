#include "optimise/run_entries.h"

#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/text.h"

namespace kelozipto::test {

TEST_CASE("The host's entry means the scanned process only when id and image agree") {
  COptmProcess scanned;
  scanned.pid = 100;
  scanned.creationTime = 7;
  scanned.path = L"C:\\" + std::wstring(300, L'a');
  // Stands for a matcher that sees through the forms of a path.
  const ImageNaming namesImage = [](const std::wstring& named, const std::wstring&) {
    return named == L"C:/a-form";
  };
  const auto identityOf = [&](DWORD pid, const std::wstring& path) {
    OptmRunEntry entry{.item = {.pid = pid}, .process = {pid, 9}};
    CopyToField(entry.item.path, path);
    AdoptScannedIdentity(entry, {&scanned, 1}, namesImage);
    return entry.process.creationTime;
  };

  CHECK(identityOf(100, scanned.path) == 7);
  CHECK(identityOf(100, L"C:/a-form") == 7);
  CHECK(identityOf(100, L"") == 7);
  CHECK(identityOf(100, L"C:\\a") == 9);
  CHECK(identityOf(104, scanned.path) == 9);
}

TEST_CASE("A service name that was cut never leads to another service") {
  using Names = std::vector<std::wstring>;
  const std::wstring cut(31, L's');
  const struct {
    const char* name;
    Names scanned, chosen, stopped;
  } cases[] = {
      {"short names", {L"Update", L"Updater"}, {L"Update", L"Other"}, {L"Update", L"Other"}},
      {"one fits", {L"s", cut + L"A"}, {cut}, {cut + L"A"}},
      {"one of two", {cut + L"A", cut + L"B"}, {cut, L"Other"}, {L"Other"}},
      {"the cut name is a service too", {cut, cut + L"A"}, {cut}, {}},
      {"both of two", {cut + L"A", cut + L"B"}, {cut, cut}, {cut + L"A", cut + L"B"}},
  };
  for (const auto& row : cases) {
    CAPTURE(row.name);
    std::vector<COptmService> scanned;
    for (const std::wstring& name : row.scanned) scanned.emplace_back().serviceName = name;
    std::vector<OptmItemEntry> entries;
    for (const std::wstring& name : row.chosen) CopyToField(entries.emplace_back().name, name);

    Names stopped;
    for (const ServiceRunEntry& entry : ResolveServiceEntries(entries, scanned)) {
      stopped.push_back(entry.serviceName);
    }
    CHECK(stopped == row.stopped);
  }
}

}  // namespace kelozipto::test
