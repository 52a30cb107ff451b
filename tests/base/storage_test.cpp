#include <windows.h>

#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/file_version.h"
#include "base/files.h"
#include "base/handle.h"
#include "base/ini_file.h"
#include "base/paths.h"
#include "base/registry.h"
#include "base/settings.h"
#include "base/text.h"
#include "support/sample_program.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

using Texts = std::vector<std::wstring>;

bool HoldsTemporaryFile(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  return static_cast<bool>(
      UniqueFindHandle{FindFirstFileW(JoinPath(folder, L"*.tmp").c_str(), &found)});
}

TEST_CASE("A file is written under any name, replaced whole, and read only within the limit") {
  const std::wstring folder = L"C:\\Written\\\u4E2D\u0416\\deep";
  const std::wstring path = JoinPath(folder, L"\u6587.dat");
  CHECK_FALSE(WriteBufferToFile(path, "no folder yet"));
  REQUIRE(EnsureFolder(folder + L"\\"));
  CHECK_FALSE(FileExists(folder));

  CHECK(WriteBufferToFile(path, "a longer text"));
  CHECK(WriteBufferToFile(path, "abc"));
  CHECK(ReadWholeFile(path, 3) == Bytes{'a', 'b', 'c'});
  CHECK_FALSE(ReadWholeFile(path, 2));
  CHECK_FALSE(EnsureFolder(path));

  CHECK(WriteBufferToFile(path, ""));
  CHECK(ReadWholeFile(path, 0) == Bytes{});
  CHECK_FALSE(HoldsTemporaryFile(folder));
}

TEST_CASE("A replacement that does not complete leaves the old file and nothing else") {
  const std::wstring path = L"C:\\Kept\\file.dat";
  WriteTextFile(path, "old");

  SUBCASE("abandoned") {
    const FileReplacement replacement{path};
    WriteTextFile(replacement.TemporaryPath(), "half");
    CHECK(FileReplacement{path}.TemporaryPath() != replacement.TemporaryPath());
  }
  SUBCASE("never written") { CHECK_FALSE(FileReplacement{path}.Commit()); }
  SUBCASE("the old file is in use") {
    const UniqueHandle reader{
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
    CHECK_FALSE(WriteBufferToFile(path, "new"));
  }

  CHECK(ReadTextFile(path) == "old");
  CHECK_FALSE(HoldsTemporaryFile(L"C:\\Kept"));
}

TEST_CASE("A file's version is read, and compared as major.0.build.revision") {
  const std::wstring path = InstallSample(MakeSuitePath(L"versioned.exe"));
  CHECK(FormatFileVersion(path) == L"1.2.3.4");
  CHECK(GetFileVersionNumbers(path) == FileVersionNumbers{0x10002, 0x30004});
  const UniqueModule data{LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)};
  CHECK(ReadVersionResource(data.Get()) == FileVersion{1, 2, 3, 4});

  CHECK(IsParentFileVersionAtLeast(L"versioned.exe", 1, 9999, 9999));
  CHECK_FALSE(IsParentFileVersionAtLeast(L"versioned.exe", 2, 0, 0));
  CHECK_FALSE(IsParentFileVersionAtLeast(L"missing.exe", 0, 0, 0));
}

TEST_CASE("An ini file gives values and names of any length") {
  const std::string longValue(3000, 'v');
  std::string text = "[first]\nlong=" + longValue + "\nnumber=-5\nempty=\n";
  for (int index = 0; index < 600; ++index) text += Format("[section%d]\nkey=1\n", index);
  const IniFile file = AnyIniFile(L"C:\\Ini\\read.ini");
  WriteTextFile(file.Path(), text);

  CHECK(file.ReadText(L"first", L"long") == Utf8ToCString(longValue));
  CHECK(file.ReadText(L"first", L"missing", L"*") == L"*");
  CHECK(file.ReadInt(L"first", L"number") == -5);
  CHECK(file.ReadInt64(L"first", L"empty", 9) == 9);
  const Texts sections = file.SectionNames();
  REQUIRE(sections.size() == 601);
  CHECK(sections.back() == L"section599");
}

TEST_CASE("What is written to an ini file cannot add a line to it") {
  REQUIRE(EnsureFolder(L"C:\\Ini"));
  const IniFile file = AnyIniFile(L"C:\\Ini\\written.ini");
  CHECK(file.WriteInt(L"s", L"big", 1LL << 40));
  CHECK_FALSE(file.WriteText(L"s", L"key", L"1\r\nadded=2"));
  CHECK_FALSE(file.WriteText(L"s", L"big=0;", L"1"));
  CHECK_FALSE(file.WriteText(L"s]x", L"key", L"1"));
  CHECK(file.KeyNames(L"s") == Texts{L"big"});
  CHECK(file.ReadInt64(L"s", L"big") == 1LL << 40);
}

TEST_CASE("An ini file over its limit counts as damaged, and a rewrite never leaves it cut short") {
  const std::string text = "[a]\r\nkey=1\r\n";  // 14 bytes.
  const IniFile file{L"C:\\Ini\\limited.ini", text.size()};
  const auto setKey = [](const IniFile& copy) { return copy.WriteInt(L"b", L"key", 2); };
  WriteTextFile(file.Path(), text);
  CHECK(file.ReadInt(L"a", L"key") == 1);
  CHECK_MESSAGE(!file.Rewrite(setKey), "the copy would be over the limit");
  CHECK(ReadTextFile(file.Path()) == text);

  WriteTextFile(file.Path(), text + ";");
  CHECK(file.SectionNames().empty());
  CHECK(file.ReadText(L"a", L"key", L"none") == L"none");
  CHECK(file.ReadInt(L"a", L"key", 7) == 7);
  CHECK_FALSE(file.WriteInt(L"a", L"key", 3));
  CHECK_FALSE(file.Rewrite(setKey));
  CHECK(ReadTextFile(file.Path()) == text + ";");
  {
    const UniqueHandle reader{
        CreateFileW(file.Path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
    CHECK_MESSAGE(!file.Rewrite(setKey, IniFile::IfDamaged::kStartAfresh), "the file is busy");
  }
  CHECK(ReadTextFile(file.Path()) == text + ";");
  CHECK(file.Rewrite(setKey, IniFile::IfDamaged::kStartAfresh));
  CHECK(file.SectionNames() == Texts{L"b"});
  CHECK_FALSE(HoldsTemporaryFile(L"C:\\Ini"));
}

TEST_CASE(
    "Registry reads trust neither a value's type, nor its size, nor its terminator, and have a "
    "limit") {
  const RegistryKey key = RegistryKey::Create(HKEY_CURRENT_USER, L"Software\\RegistryTest");
  const std::wstring longText(2000, L't');
  key.WriteText(L"long", longText);
  key.Write(L"open", REG_SZ, AsBytes(L"abc"));
  key.Write(L"short", REG_DWORD, Bytes{1, 2});
  key.WriteBinary(L"typed", Bytes{1, 0, 0, 0});

  CHECK(key.ReadText(L"long") == longText);
  CHECK(key.ReadText(L"open") == L"abc");
  CHECK_FALSE(key.ReadDword(L"short"));
  CHECK_FALSE(key.ReadDword(L"typed"));
  CHECK_FALSE(key.ReadText(L"typed"));
  CHECK(key.ReadBinary(L"typed") == Bytes{1, 0, 0, 0});
  CHECK(key.ValueNames() == Texts{L"long", L"open", L"short", L"typed"});

  const std::size_t longBytes = (longText.size() + 1) * sizeof(wchar_t);
  CHECK(key.ReadText(L"long", longBytes) == longText);
  CHECK_FALSE(key.ReadText(L"long", longBytes - 1));
  const Bytes big(kMaxRegistryValueBytes + 1, 7);
  REQUIRE(key.WriteBinary(L"big", big));
  CHECK_FALSE(key.ReadBinary(L"big"));
  CHECK(key.ReadBinary(L"big", big.size()) == big);

  const RegistryKey missing = RegistryKey::Open(key.Get(), L"missing");
  CHECK_FALSE(missing.ReadText(L"long"));
  CHECK_FALSE(missing.WriteDword(L"any", 1));
}

TEST_CASE("The counters' delay is five minutes unless a positive one is stored") {
  CHECK(GetPdhDelay() == 5min);
  const RegistryKey key = RegistryKey::Create(HKEY_LOCAL_MACHINE, kNetmonKey);
  const struct {
    DWORD stored;
    Milliseconds delay;
  } cases[] = {{0, 5min}, {30, 30s}, {4'294'968, Milliseconds{USER_TIMER_MAXIMUM}}};
  for (const auto& row : cases) {
    REQUIRE(key.WriteDword(L"pdhdelay", row.stored));
    CHECK(GetPdhDelay() == row.delay);
  }
}

TEST_CASE("The settings file overrides a default only with a value of the right shape") {
  const std::wstring path = L"C:\\Ini\\settings.ini";
  WriteTextFile(path,
                "[endpoints]\nconfig=http://127.0.0.1:81/\nicon=file://host\n"
                "[salts]\nevent=pepper\nconfig=\n"
                "[keys]\nexe_event_key=0123456789abcdef\nexe_event_iv=short\nrsa_modulus=ff\n"
                "boot_time_mask=F0000001\n"
                "[suite]\npublishers=One Ltd | Two\n");
  const Settings defaults;
  const Settings settings = LoadSettings(path);

  CHECK(settings.configEndpoint == L"http://127.0.0.1:81");
  CHECK(settings.eventSalt == "pepper");
  CHECK(settings.exeEventKey == "0123456789abcdef");
  CHECK(settings.bootTimeMask == 0xF0000001);
  CHECK(settings.publisherNames == Texts{L"One Ltd", L"Two"});

  CHECK(settings.iconEndpoint.empty());
  CHECK(settings.statEndpoint.empty());
  CHECK(settings.rsaModulusHex.empty());
  CHECK(settings.configSalt == defaults.configSalt);
  CHECK(settings.exeEventIv == defaults.exeEventIv);
  CHECK(defaults.exeEventKey.size() == 16);
  CHECK(defaults.exeEventIv.size() == 16);
  CHECK(defaults.whiteListKey.size() == 13);
}

}  // namespace
}  // namespace kelozipto::test
