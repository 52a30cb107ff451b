#include "suite/vault_database.h"

#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/registry.h"
#include "base/text.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

class RecordingTracer final : public IVltDebugger {
 public:
  void OnCallBegin(const IVltDatabase*) override { calls += '('; }
  void OnCallEnd(const IVltDatabase*, std::uint64_t) override { calls += ')'; }

  std::string calls;
};

TEST_CASE("statements run on a real database, each call inside the tracer's brackets") {
  const std::wstring path = BootDatabasePath();
  CHECK(path == L"C:\\Suite\\Appvault\\speedupopt.db");
  CHECK_FALSE(VaultDatabase::Open(path));
  WriteTextFile(path, "");

  RecordingTracer tracer;
  auto database = VaultDatabase::Open(path, tracer);
  REQUIRE(database);
  CHECK_FALSE(database->CountRows("select * from Boot"));
  CHECK_FALSE(database->ReadRows("select * from Boot"));
  CHECK(
      database->ReadRows("create table Boot (Key, note);"
                         "insert into Boot values (1, 'a,b'), (2, null)"));
  CHECK(database->CountRows("select * from Boot") == 2);
  CHECK(database->CountRows("select * from Boot where Key = 3") == 0);
  CHECK(database->ReadRows("select * from Boot order by Key desc").value() ==
        std::vector<VaultRow>{{{"Key", "2"}, {"note", ""}}, {{"Key", "1"}, {"note", "a,b"}}});
  database.reset();
  CHECK(tracer.calls == "()()()()()()()()");
  CHECK(DeleteFileW(path.c_str()));
}

TEST_CASE("the registered installation's plug-in is preferred while it exists") {
  const auto key = RegistryKey::Create(
      HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Zodazuvo.exe");
  REQUIRE(key.WriteText(L"Path", L"%SystemDrive%\\Installed"));
  CHECK(FindVaultPluginPath() == L"C:\\Suite\\Appvault\\vltkernl.dll");
  WriteTextFile(L"C:\\Installed\\Appvault\\vltkernl.dll", "");
  CHECK(EqualsNoCase(FindVaultPluginPath(), L"C:\\Installed\\Appvault\\vltkernl.dll"));
  key.DeleteValue(L"Path");
}

}  // namespace
}  // namespace kelozipto::test
