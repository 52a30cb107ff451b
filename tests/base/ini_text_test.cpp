// The one-pass reading of an ini file, held against the system's profile functions.
#include <windows.h>

#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/ini_file.h"
#include "base/ini_text.h"
#include "base/text.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

using Texts = std::vector<std::wstring>;

constexpr std::size_t kManyLines = 1000;

// The layouts that people and programs write, and the odd ones that the profile functions
// still read in their own way.
const std::string kFiles[] = {
    "[a]\r\ndir=C:\\One\r\n[b]\r\ndir = C:\\Two \r\nother=x\r\n",
    "key=before any section\n[A]\nDIR=upper\n[a]\ndir=second of the name\n[ a ]\ndir=spaced\n",
    "[a]\ndir\ndir=after a bare key\n[b]\ndir=\ndir=after an empty one\n[c]\ndir=1\ndir=2\n",
    "[q]\ndir=\"quoted\"\nx='single'\ny=\"open\nz=\"\nw='mixed\"\nv=\"\"\n",
    "[no end\ndir=in the one before\n[]\ndir=empty name\n[x]y]\ndir=cut at the bracket\n",
    "[cr]\rdir=only carriage returns\r[cr2]\rdir=two\r",
    "[abc] trailing\ndir=1\n[d]e]f\ndir=2\n[ \t y ]\ndir=3\n[]]\ndir=4\n",
    "[mixed]\ndir=a\r[late]\rdir=b\n",
    "\t [tab]\t\n\tdir\t=\t\tvalue with\ttabs\t \n;comment=not one\n[eof]\ndir=x\x1a\n",
    "\xEF\xBB\xBF[utf8]\ndir=C:\\\xE4\xB8\xAD\xE6\x96\x87\n",
    std::string("\xFF\xFE[\0u\0]\0\n\0d\0i\0r\0=\0w\0i\0d\0e\0\n\0", 28),
    std::string("\xFE\xFF\0[\0b\0]\0\n\0d\0i\0r\0=\0b\0e\0", 22),
    "[paths]\npath0=\\First\\\npath1=\\Tools\\\npath3=\\Late\\\nPATH1=again\n",
    "[n]\ndir=0x1F\nx= -12abc\ny=0b102\nz=0o19\nw=4294967297\nv=+0X\nother=\"7\"\nkey=\t-0x10\n",
    "",
};

const Texts kSections = {L"a",    L"A", L" a ", L"b",     L"c",    L"q",      L"no end",
                         L"",     L"x", L"x]y", L"cr",    L"cr2",  L"abc",    L"d]e",
                         L"d",    L"y", L"]",   L"mixed", L"late", L"tab",    L"eof",
                         L"utf8", L"u", L"b",   L"paths", L"n",    L"missing"};
const Texts kKeys = {L"dir",   L"DIR", L"x",        L"y",     L"z",     L"w",    L"v",
                     L"other", L"key", L";comment", L"path0", L"path1", L"path3"};

TEST_CASE("An ini file read in one pass answers as the profile functions do") {
  const std::wstring path = L"C:\\Ini\\one_pass.ini";
  for (const std::string& bytes : kFiles) {
    CAPTURE(bytes);
    WriteTextFile(path, bytes);
    const IniFile profile{path, bytes.size()};
    const auto text = IniText::Read(path, bytes.size(), kManyLines);
    REQUIRE(text);

    CHECK(text->SectionNames() == profile.SectionNames());
    for (const std::wstring& section : kSections) {
      for (const std::wstring& key : kKeys) {
        CAPTURE(section);
        CAPTURE(key);
        CHECK(text->ReadText(section, key, L"*") == profile.ReadText(section, key, L"*"));
        CHECK(text->ReadInt(section, key, -7) == profile.ReadInt(section, key, -7));
        const auto values = text->ReadSection(section);
        const auto value = values.find(ToLower(key));
        // Where the profile functions fall back, the section has an empty value or none.
        CHECK((value == values.end() ? L"" : value->second) == profile.ReadText(section, key));
      }
    }
  }
}

TEST_CASE("An ini file beyond its limits is not read") {
  const std::wstring path = L"C:\\Ini\\limits.ini";
  WriteTextFile(path, "[a]\r\n\r\n   \r\nb=1\r\n");
  CHECK(IniText::Read(path, 17, 2));
  CHECK_FALSE(IniText::Read(path, 16, 2));
  CHECK_FALSE(IniText::Read(path, 17, 1));
  CHECK_FALSE(IniText::Read(L"C:\\Ini\\missing.ini", 100, 100));
}

}  // namespace
}  // namespace kelozipto::test
