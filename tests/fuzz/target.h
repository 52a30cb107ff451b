// The parsers of outside bytes, as the mutation driver sees them. A target only parses and looks at
// the result: it starts no program, opens no connection and writes no file.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace kelozipto::fuzz {

struct Target {
  const char* name;
  std::vector<std::string> samples;  // Small valid inputs, which the parser must accept.

  // Answers whether the parser made anything of the input.
  std::function<bool(ByteView input)> parse;

  // Optional. Puts a mutated sample into its envelope, with checksums and encodings that hold, so
  // that the damage gets past them.
  std::function<std::string(std::string)> wrap;
};

std::vector<Target> FileTargets();
std::vector<Target> ReplyTargets();
std::vector<Target> RecordTargets();
std::vector<Target> SystemTargets();

// For what a parser promises of its result, whatever the input.
inline void Expect(bool holds, const char* promise) {
  if (!holds) throw std::logic_error{promise};
}

// The envelope of a parser that takes UTF-16. A byte beyond ASCII fills both halves of its
// character, which gives lone surrogates and non-characters too.
inline std::string Widen(std::string text) {
  std::string wide;
  for (const char byte : text) wide += {byte, byte & 0x80 ? byte : '\0'};
  return wide;
}

inline std::wstring_view AsWideText(ByteView bytes) {
  return {static_cast<const wchar_t*>(static_cast<const void*>(bytes.data())), bytes.size() / 2};
}

inline std::string AsSample(ByteView bytes) { return std::string{AsText(bytes)}; }

}  // namespace kelozipto::fuzz
