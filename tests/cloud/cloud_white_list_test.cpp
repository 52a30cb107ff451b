#include "cloud/cloud_white_list.h"

#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "support/text_files.h"

namespace kelozipto::test {
namespace {

using Names = std::vector<std::wstring>;

std::string Decode(std::string_view file, std::string_view key = {}) {
  return DecodeWhiteListFile(AsBytes(file), key);
}

TEST_CASE("The white list's Base64 may be broken into lines, cut short or damaged") {
  CHECK(Decode("YWJj\r\nZGVm\nZw==\r\n") == "abcdefg");
  CHECK(Decode("YWJjZGU=") == "abcde");
  CHECK(Decode("YWJjAGRl") == "abc");
  CHECK(Decode("YWJ?") == "ab@");
  const std::string_view whole = "YWJjZGVm";
  CHECK(Decode(whole.substr(0, 7)) == "abcde");
  CHECK(Decode(whole.substr(0, 5)) == "abc");
}

TEST_CASE("Beyond its length the white list's key gives way to its first letter") {
  // Eighteen blanks, which turn a letter into its capital.
  CHECK(Decode("ICAgICAgICAgICAgICAgICAg", "abcdefghijklm") == "ABCDEFGHIJKLMAAAAA");
}

TEST_CASE("A white list holds the names of the lists that are switched on and in their place") {
  const std::string processes = "<Process count='1'>\ta b.exe\r\n|c.exe|d.exe\r\n|</Process>";
  const std::string services = "<Service count='9'>S</Service>";
  const Names all{L"a b.exe", L"c.exe", L"d.exe"};
  const struct {
    std::string body;
    Names processNames, serviceNames;
  } cases[] = {
      {processes + services, all, {L"S"}},
      {services + processes, all, {}},
      {services, {}, {L"S"}},
      {"<Process count='0'>a</Process><Service>S</Service>", {}, {}},
  };
  for (const auto& [body, processNames, serviceNames] : cases) {
    CAPTURE(body);
    const auto list = ParseWhiteList("<CloudWhiteList version='7'>" + body + "</CloudWhiteList>");
    REQUIRE(list);
    CHECK(list->version == L"7");
    CHECK(list->processNames == processNames);
    CHECK(list->serviceNames == serviceNames);
  }
  for (const char* bad : {"", "<CloudWhiteList>", "<CloudWhiteList/><b/>", "<Other/>"}) {
    CHECK_FALSE(ParseWhiteList(bad));
  }
}

TEST_CASE("A white list of up to 2 MiB is loaded, and only its services mind the case") {
  // The process "w.exe" and the service "W", scrambled with the key "abcdefghijklm".
  std::string file =
      "XSEPCxACMAAAHg4gBBIVX10xEw4CBBISQQIOFA8VXEZQRl8WTwQZBF1OMRMOAgQSEl9d"
      "MgQTFwgCBEECDhQPFVxGUEZfNl1OMgQTFwgCBF9dTiINDhQFNgkIFQQtCBIVXw==";
  file.resize(2 << 20, '\n');
  WriteTextFile(L"C:\\white.dat", file);
  CCloudWhiteList list;
  REQUIRE(list.Load(L"C:\\white.dat", "abcdefghijklm"));
  CHECK((list.IsProcessWhite(L"W.EXE") && !list.IsProcessWhite(L"w.ex")));
  CHECK((list.IsServiceWhite(L"W") && !list.IsServiceWhite(L"w")));

  WriteTextFile(L"C:\\white.dat", file + '\n');
  CHECK_FALSE(list.Load(L"C:\\white.dat", "abcdefghijklm"));
  CHECK_FALSE(list.IsServiceWhite(L"W"));
  CHECK(list.GetPath() == L"C:\\white.dat");
}

}  // namespace
}  // namespace kelozipto::test
