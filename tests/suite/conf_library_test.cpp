#include <windows.h>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "suite/ini_helper.h"
#include "suite/xml_document.h"
#include "support/text_files.h"

namespace kelozipto {
namespace {

TEST_CASE("ini values are those of the last load, and the fallback without one") {
  const std::wstring path = MakeModulePath(L"choices.ini");
  CIniHelper ini;
  CHECK_FALSE(ini.Load(path));
  test::WriteTextFile(path, "[Foo.exe]\r\ncheck=-1\r\nname=Foo\r\n");
  CHECK(ini.GetInt(L"foo.exe", L"check", 7, path) == 7);
  CHECK(ini.GetString(L"foo.exe", L"name", L"none", path) == L"none");

  REQUIRE(ini.Load(path));
  CHECK(ini.GetInt(L"foo.exe", L"CHECK", 7, path) == -1);
  CHECK(ini.GetString(L"foo.exe", L"name", L"none", path) == L"Foo");

  test::WriteTextFile(path, "[Foo.exe]\r\ncheck=0\r\n");
  CHECK(ini.GetInt(L"foo.exe", L"check", 7, path) == -1);
  REQUIRE(ini.Load(path));
  CHECK(ini.GetInt(L"foo.exe", L"check", 7, path) == 0);
  CHECK(ini.GetString(L"foo.exe", L"name", L"none", path) == L"none");
}

TEST_CASE("nodes give their attributes, children and text, also after their document is gone") {
  const XmlNode root = XmlDocument::Parse(
                           L"<?xml version='1.0' encoding='utf-8'?><reply>"
                           L"<js name='更新 &amp; co' ADV='3'><rule><CPU des=''>\n 30:10\n</CPU>"
                           L"</rule></js></reply>")
                           .value()
                           .Root()
                           .value();
  const XmlNode js = root.Select(L"js").value();
  CHECK(js.Attributes() == std::vector<XmlAttribute>{{L"name", L"更新 & co"}, {L"ADV", L"3"}});
  CHECK(js.Attribute(L"adv") == L"3");
  CHECK_FALSE(js.Attribute(L"gameadv"));

  const XmlNode cpu = root.Select(L"js/rule/CPU").value();
  CHECK(cpu.Text() == L"30:10");
  CHECK(cpu.Attribute(L"des") == L"");
  CHECK_FALSE(root.Select(L"js/rule/CPU2"));
  CHECK(root.Select(L"js/rule")->Attributes().empty());
}

TEST_CASE(
    "a file within its limit is selected from by a path that begins with its document element") {
  const std::wstring path = MakeModulePath(L"清理.xml");
  CHECK_FALSE(XmlDocument::Load(path, 100));
  const std::string_view text =
      "\xEF\xBB\xBF<root><scan><item proc='a.exe'/><other/><item proc='b.exe'/></scan></root>\r\n";
  test::WriteTextFile(path, text);
  CHECK_FALSE(XmlDocument::Load(path, text.size() - 1));
  const auto items =
      XmlDocument::Load(path, text.size()).value().Select(L"root/scan").value().Children(L"item");
  REQUIRE(items.size() == 2);
  CHECK(items[1].Attribute(L"proc") == L"b.exe");
}

TEST_CASE("only a whole document parses, not a query text with markup in its command line") {
  for (const std::wstring_view text :
       {L"", L"js.MEM:12", L"<reply><js adv='3'>", L"<a/><b/>", L"<a/>text",
        L"js.ARG:<reply><js name='x' adv='3'/></reply>"}) {
    CAPTURE(text);
    CHECK_FALSE(XmlDocument::Parse(text));
  }
}

}  // namespace
}  // namespace kelozipto
