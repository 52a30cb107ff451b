// A host that cannot load the configuration library, as while the suite is being updated. A
// process tries the library once, so these cases need one that has never had it.
#include <string>

#include <doctest/doctest.h>

#include "support/siblings.h"
#include "support/verdict_fixture.h"

namespace kelozipto::test {
namespace {

TEST_CASE_FIXTURE(StorageFixture, "Without the configuration library no answer is read or lost") {
  const MissingSibling library{L"KeloConf.dll"};
  const std::wstring key(32, L'a'), keyWithoutText(32, L'b');
  const auto entryFor = [](const wchar_t* program, const std::wstring& entryKey) {
    return VerdictCacheEntry{.pattern = program, .key = entryKey, .imagePath = program};
  };
  Put(L"\\perfcld.dat",
      {9,
       {entryFor(L"c:\\a.exe", key), entryFor(L"c:\\no-text.exe", keyWithoutText)},
       {{key, Reply(L"a")}}});
  cache.LoadCacheFile(folder, true);

  for (int lookup = 0; lookup < 2; ++lookup) CHECK_FALSE(Ask(cache, L"c:\\a.exe").rule);
  CHECK_FALSE(cache.GetRule(key));
  CHECK(cache.HasImageName(L"a.exe"));
  // An answer without a text holds no rule, whatever would read it.
  CHECK_FALSE(Ask(cache, L"c:\\no-text.exe").rule);
  CHECK_FALSE(cache.HasImageName(L"no-text.exe"));

  cache.MaybeSave(true);
  const CacheFileContent saved = Saved();
  REQUIRE(saved.entries.size() == 1);
  CHECK(saved.entries[0].key == key);
  CHECK(saved.descriptions.at(key) == Reply(L"a"));
}

}  // namespace
}  // namespace kelozipto::test
