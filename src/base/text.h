// Conversions, comparisons and formatting of text. All are pure functions, for any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelozipto {

// Each converts up to the first NUL and gives an empty text when it fails.
std::wstring Utf8ToCString(std::string_view utf8);
std::wstring Utf8StdStringToCString(const std::string& utf8);
std::wstring AnsiToCString(std::string_view ansi);
std::string CStringToUtf8(std::wstring_view text);
std::string CStringToAnsi(std::wstring_view text);
std::string CStringToCodePage936(std::wstring_view text);

std::wstring ToLower(std::wstring_view text);
// Changes the ASCII letters only.
std::string ToLower(std::string_view text);

bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix);
bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix);

// As with StrStrIW, an empty needle is found nowhere. FindNoCase gives npos for no match.
std::size_t FindNoCase(std::wstring_view text, std::wstring_view needle);
bool ContainsNoCase(std::wstring_view text, std::wstring_view needle);

// The part of `text` left when the given characters are taken off both ends.
std::wstring_view Trim(std::wstring_view text, std::wstring_view characters = L" \t\r\n");
std::string_view Trim(std::string_view text, std::string_view characters = " \t\r\n");

// Cuts at every separator and drops the empty pieces.
std::vector<std::wstring> Split(std::wstring_view text, std::wstring_view separator);
std::vector<std::wstring> Split(std::wstring_view text, wchar_t separator);
std::vector<std::string> Split(std::string_view text, char separator);
std::vector<std::wstring> SplitToLowerCase(std::wstring_view text, std::wstring_view separator);
std::vector<std::wstring> SplitToLowerCase(std::wstring_view text, wchar_t separator);

std::wstring Join(std::span<const std::wstring> pieces, std::wstring_view separator);

// Left to right, with regard to case; what was put in is not searched again.
std::wstring ReplaceAll(std::wstring_view text, std::wstring_view from, std::wstring_view to);
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Like atoi: blanks, a sign, then digits up to the first other character; 0 without digits. A
// number out of range gives the nearest one in range.
int ParseInt(std::wstring_view text);
int ParseInt(std::string_view text);
std::int64_t ParseInt64(std::wstring_view text);
std::int64_t ParseInt64(std::string_view text);

// printf into a text of any length. "%ls" takes a wide text in both; "%s" is wide in the wide form.
// 64-bit numbers are "%lld" or "%I64d".
std::wstring Format(const wchar_t* format, ...);
std::string Format(const char* format, ...);

// Two lower-case digits a byte.
std::string ToHex(std::span<const std::uint8_t> bytes);

// Fills a record's text field: cut to the field's size less one, the rest zeroed.
void CopyToField(std::span<wchar_t> field, std::wstring_view text);
void CopyToField(std::span<char> field, std::string_view text);

// The text of a field up to its first NUL, or all of it when it has none.
std::wstring FieldText(std::span<const wchar_t> field);
std::string FieldText(std::span<const char> field);

// A text from outside that may be a null pointer.
inline std::wstring_view TextOrEmpty(const wchar_t* text) { return text ? text : L""; }
inline std::string_view TextOrEmpty(const char* text) { return text ? text : ""; }

}  // namespace kelozipto
