// Makes wide texts, optionals, vectors and durations readable in failed checks. The build includes
// this header in every test source, so that all of them print a type alike.

#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <doctest/doctest.h>

namespace kelozipto {

// In quotes, as UTF-8, with control characters escaped.
doctest::String PrintWideText(std::wstring_view text);

}  // namespace kelozipto

namespace doctest {

template <>
struct StringMaker<std::wstring_view> {
  static String convert(std::wstring_view text) { return kelozipto::PrintWideText(text); }
};

template <>
struct StringMaker<std::wstring> : StringMaker<std::wstring_view> {};

template <size_t kSize>
struct StringMaker<wchar_t[kSize]> {
  static String convert(const wchar_t (&text)[kSize]) {
    const std::wstring_view field{text, kSize};
    return kelozipto::PrintWideText(field.substr(0, field.find(L'\0')));
  }
};

template <typename T>
struct StringMaker<std::optional<T>> {
  static String convert(const std::optional<T>& value) {
    return value ? toString(*value) : String{"nullopt"};
  }
};

template <typename T>
struct StringMaker<std::vector<T>> {
  static String convert(const std::vector<T>& values) {
    String text;
    for (const T& value : values) text += String{text.size() ? ", " : ""} + toString(value);
    return String{"["} + text + "]";
  }
};

template <typename Count, typename Period>
struct StringMaker<std::chrono::duration<Count, Period>> {
  static String convert(std::chrono::duration<Count, Period> time) {
    return toString(std::chrono::duration_cast<std::chrono::milliseconds>(time).count()) + "ms";
  }
};

}  // namespace doctest
