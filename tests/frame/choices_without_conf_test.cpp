// A host that cannot load the configuration library, as while the suite is being updated, reads no
// user's checks. A process that has had the library may keep it, so this needs one of its own.
#include <doctest/doctest.h>

#include "frame/user_choices.h"
#include "support/siblings.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

TEST_CASE("Without the configuration library the user's checks protect every program") {
  const MissingSibling library{L"KeloConf.dll"};
  WriteTextFile(L"C:\\NoConf\\useroptm2.ini", "[foo.exe]\r\ncheck=0\r\n");
  UserChoices choices{L"C:\\NoConf"};
  choices.LoadUserCheckMap();
  for (const wchar_t* name : {L"foo.exe", L"bar.exe"}) CHECK(choices.IsUnchecked(name));

  UserChoices withoutFile{L"C:\\NoConfNoFile"};
  withoutFile.LoadUserCheckMap();
  CHECK_FALSE(withoutFile.IsUnchecked(L"bar.exe"));
}

}  // namespace
}  // namespace kelozipto::test
