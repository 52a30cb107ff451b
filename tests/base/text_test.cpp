#include "base/text.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/bytes.h"
#include "base/numbers.h"
#include "base/random.h"

namespace kelozipto::test {
namespace {

using Texts = std::vector<std::wstring>;

TEST_CASE("Conversions keep every character and end at the first NUL") {
  const std::wstring wide = L"a\u4E2D\U0001F600";
  const std::string utf8 = "a\xE4\xB8\xAD\xF0\x9F\x98\x80";
  CHECK(CStringToUtf8(wide) == utf8);
  CHECK(Utf8ToCString(utf8) == wide);
  CHECK(CStringToCodePage936(L"a\u4E2D") == "a\xD6\xD0");
  CHECK(CStringToAnsi(L"plain") == "plain");
  CHECK(Utf8StdStringToCString({"ab\0cd", 5}) == L"ab");
  CHECK(Utf8ToCString({}).empty());
  CHECK(CStringToUtf8({}).empty());
}

TEST_CASE("Comparisons ignore case beyond ASCII, and an empty needle is found nowhere") {
  CHECK(ToLower(L"\u00C4B\u0416[@") == L"\u00E4b\u0436[@");
  CHECK(EqualsNoCase(L"\u00C4pp.EXE", L"\u00E4PP.exe"));
  CHECK_FALSE(EqualsNoCase(L"app", L"app2"));
  CHECK_FALSE(StartsWithNoCase(L"ap", L"app"));
  CHECK(EndsWithNoCase(L"a.EXE", L".exe"));
  CHECK_FALSE(EndsWithNoCase(L"exe", L".exe"));
  CHECK(FindNoCase(L"aaAB", L"ab") == 2);
  CHECK_FALSE(ContainsNoCase(L"abc", L""));
}

TEST_CASE("Splitting drops empty pieces, and replacing does not search what it put in") {
  CHECK(SplitToLowerCase(L"A||b|", L'|') == Texts{L"a", L"b"});
  CHECK(Split(L"||a|b||c", L"||") == Texts{L"a|b", L"c"});
  CHECK(Split(L"whole", L"") == Texts{L"whole"});
  CHECK(Split(L"", L'|').empty());
  CHECK(Join(Texts{L"", L"a", L"b"}, L", ") == L", a, b");
  CHECK(ReplaceAll(L"a-a", L"a", L"aa") == L"aa-aa");
  CHECK(ReplaceAll("abc", "", "x") == "abc");
  CHECK(Trim(L" \ta b\r\n") == L"a b");
  CHECK(Trim(L"  ").empty());
}

TEST_CASE("Numbers are read as atoi reads them, but stop at the limits") {
  const struct {
    std::string text;
    int narrow;
    std::int64_t wide;
  } cases[] = {{"", 0, 0},
               {"x1", 0, 0},
               {" \t+12px", 12, 12},
               {"-7", -7, -7},
               {"--7", 0, 0},
               {"4294967297", INT_MAX, 4294967297},
               {"9223372036854775808", INT_MAX, INT64_MAX},
               {"-9223372036854775808", INT_MIN, INT64_MIN},
               {"-99999999999999999999999", INT_MIN, INT64_MIN}};
  for (const auto& row : cases) {
    CAPTURE(row.text);
    CHECK(ParseInt(row.text) == row.narrow);
    CHECK(ParseInt64(Utf8ToCString(row.text)) == row.wide);
  }
  CHECK(SaturateToDword(4 * kGiB) == 0xFFFFFFFF);
  CHECK(SaturateToDword(-1) == 0);
}

TEST_CASE("Format takes wide texts, 64-bit numbers and results of any length") {
  CHECK(Format(L"%s|%ls|%-3s|%.1s|%c|%hs", L"\u4E2Dx", L"\u6587y", L"ab", L"cd", L'\u0416', "ef") ==
        L"\u4E2Dx|\u6587y|ab |c|\u0416|ef");
  CHECK(Format(L"%lld %I64u %zu %02X", -5'000'000'000LL, 5'000'000'000ULL, sizeof(int), 10) ==
        L"-5000000000 5000000000 4 0A");
  CHECK(Format(L"%d%%2c%%s%.2f", 1, 0.5) == L"1%2c%s0.50");
  CHECK(Format("%s=%I64d", "k", 1LL << 40) == "k=1099511627776");
  const std::wstring longText(5000, L'x');
  CHECK(Format(L"<%s>", longText.c_str()) == L"<" + longText + L">");
  CHECK(ToHex(Bytes{0x0F, 0xA0}) == "0fa0");
}

TEST_CASE("A record's text field is never overrun, and keeps nothing of an older text") {
  struct {
    wchar_t field[4] = {L'w', L'x', L'y', L'z'};
    wchar_t next = L'!';
  } record;
  CHECK(FieldText(record.field) == L"wxyz");
  CopyToField(record.field, L"abcdef");
  CHECK(FieldText(record.field) == L"abc");
  CopyToField(record.field, L"a");
  CHECK(record.field[2] == 0);
  CHECK(record.next == L'!');
}

TEST_CASE("The byte reader gives what the writer wrote, and a failed read takes nothing") {
  ByteWriter writer;
  writer.Write<std::uint8_t>(7);
  writer.Write<std::uint32_t>(0x01020304);
  writer.WriteBytes(AsBytes(std::wstring_view{L"ab\0c", 4}));
  CHECK(writer.View()[1] == 4);

  ByteReader reader{writer.View()};
  CHECK(reader.Skip(1));
  CHECK(reader.Read<std::uint32_t>() == 0x01020304u);
  CHECK_FALSE(reader.ReadBytes(9));
  CHECK(WideTextIn(reader.ReadBytes(8).value()) == L"ab");
  CHECK_FALSE(reader.Read<std::uint8_t>());
  CHECK(WideTextIn(Bytes{'a', 0, 'b'}) == L"a");
}

TEST_CASE("The weak generator gives the C runtime's sequence, and the strong one never repeats") {
  WeakRandom random{1};
  for (const int expected : {41, 18467, 6334}) CHECK(random.Next() == expected);

  Bytes first(16);
  Bytes second(16);
  REQUIRE(FillRandom(first));
  REQUIRE(FillRandom(second));
  CHECK(first != second);
}

}  // namespace
}  // namespace kelozipto::test
