#include "suite/base_library.h"

#include <windows.h>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/text.h"
#include "suite/base_library_contract.h"
#include "suite/helper_library.h"
#include "suite/util_library.h"
#include "support/text_files.h"

namespace kelozipto {
namespace {

TEST_CASE("digests are MD5, in bytes and in lower-case hex digits") {
  LoadBaseLibraries();
  CHECK(DigestText(AsBytes("abc")) == L"900150983cd24fb0d6963f7d28e17f72");
  CHECK(DigestText({}) == L"d41d8cd98f00b204e9800998ecf8427e");
  CHECK(ToHex(RawDigest(AsBytes("abc")).value()) == "900150983cd24fb0d6963f7d28e17f72");
}

TEST_CASE("the second machine identifier stays the same") {
  CHECK(GetSecondaryMachineId().size() == 32);
  CHECK(GetSecondaryMachineId() == GetSecondaryMachineId());
}

TEST_CASE("a holder hands out nothing before it has loaded, and never retries a failed load") {
  const std::wstring path = MakeSuitePath(kBaseLibraryFile);
  CKeloPublicDLLHelper good;
  CHECK_FALSE(good.CreateObject<IDigestService>());
  CHECK(good.EnsureLoaded(path));
  CHECK(good.CreateObject<IDigestService>());

  for (const auto& unusable :
       {MakeSuitePath(L"missing.dll"), JoinPath(SystemFolder(), L"version.dll")}) {
    CKeloPublicDLLHelper holder;
    CHECK_FALSE(holder.EnsureLoaded(unusable));
    CHECK_FALSE(holder.EnsureLoaded(path));
    CHECK_FALSE(holder.CreateObject<IDigestService>());
  }
}

TEST_CASE("the utility library gives a value only when it has one") {
  CUtilLibClient client;
  CHECK_FALSE(client.QueryValue());
  test::WriteTextFile(MakeSuitePath(L"Rozodazi.ini"), "[util]\r\nvalue=16\r\n");
  CHECK(client.QueryValue() == 16u);
}

}  // namespace
}  // namespace kelozipto
