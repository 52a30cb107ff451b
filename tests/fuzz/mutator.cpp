#include "fuzz/mutator.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>

#include "base/bytes.h"

namespace kelozipto::fuzz {
namespace {

using namespace std::literals;

// clang-format off
constexpr std::uint32_t kEdgeNumbers[] = {
    0, 1, 2, 3, 8, 31, 32, 33, 260, 261, 0xFFF, 0x1000, 0xD800, 0xFFFF, 0x1'0000, 0x400'0000,
    0x7FFF'FFFF, 0x8000'0000, 0xFFFF'FFE0, 0xFFFF'FFF4, 0xFFFF'FFFF};

constexpr std::string_view kEdgeWords[] = {
    "", "0", "-1", "+", "-", "2147483647", "2147483648", "-2147483648", "4294967296",
    "9223372036854775807", "-9223372036854775808", "18446744073709551616", "1e308", "1e999", "0.5",
    "nan", "inf", "%s%n", "%", "*", "**", "|", "||", ":", ";", ",", "{", "}", " ", "\r\n", "\0"sv,
    "\\", "\\\\", "\\..\\", "/../", "\\n", "\\u0000", "\\ud800", "&#0;", "&#xD800;", "&amp",
    "<![CDATA[", "<!--", "<a>", "</a>", "\xC0\x80", "\xED\xA0\x80", "\xF0\x9F\x98", "\xEF\xBB\xBF"};

constexpr std::string_view kJsonValues[] = {
    "null", "true", "0", "-1", "1.5", "1e308", "18446744073709551615", "\"\"", "[]", "{}",
    "[null,1,\"a\",{},[]]", "{\"\":0}"};
// clang-format on

// Not the standard distributions, whose results differ between libraries.
class Random {
 public:
  explicit Random(std::uint64_t state) : state_(state) {}

  std::size_t Below(std::size_t limit) { return limit == 0 ? 0 : Next() % limit; }

  // From 1 to 2^bits, with the small ones as likely as the large.
  std::size_t Magnitude(unsigned bits) { return 1 + Below(std::size_t{1} << Below(bits + 1)); }

  template <class Range>
  const auto& Pick(const Range& choices) {
    return choices[Below(std::size(choices))];
  }

 private:
  // SplitMix64.
  std::uint32_t Next() {
    std::uint64_t mixed = state_ += 0x9E37'79B9'7F4A'7C15;
    mixed = (mixed ^ mixed >> 30) * 0xBF58'476D'1CE4'E5B9;
    mixed = (mixed ^ mixed >> 27) * 0x94D0'49BB'1331'11EB;
    return static_cast<std::uint32_t>(mixed ^ mixed >> 31);
  }

  std::uint64_t state_;
};

struct Piece {
  std::size_t start, length;
};

// The letters and digits around a place.
Piece WordAt(std::string_view text, std::size_t place) {
  const auto inWord = [&](std::size_t i) { return std::isalnum(text[i] & 0xFF) != 0; };
  std::size_t start = place, end = place;
  while (start > 0 && inWord(start - 1)) --start;
  while (end < text.size() && inWord(end)) ++end;
  return {start, end - start};
}

// The first JSON text, array or object that follows a colon from a place on.
Piece JsonValueAfter(std::string_view text, std::size_t place) {
  const std::size_t colon = text.find("\":", place);
  if (colon == text.npos) return {place, 0};
  const std::size_t start = colon + 2;
  std::size_t end = start;
  bool quoted = false;
  for (int depth = 0; end < text.size(); ++end) {
    const char character = text[end];
    if (character == '"') quoted = !quoted;
    if (quoted) continue;
    if (character == '{' || character == '[') ++depth;
    if (character == '}' || character == ']') --depth;
    if (depth < 0 || (depth == 0 && character == ',')) break;
  }
  return {start, end - start};
}

class Mutator {
 public:
  Mutator(std::span<const std::string> samples, std::uint64_t state)
      : samples_(samples), random_(state), data_(random_.Pick(samples)) {}

  std::string Make() && {
    static constexpr void (Mutator::*kMutations[])() = {
        &Mutator::FlipBit,    &Mutator::SetNumber,   &Mutator::NudgeNumber, &Mutator::Fill,
        &Mutator::Erase,      &Mutator::Truncate,    &Mutator::Repeat,      &Mutator::Splice,
        &Mutator::InsertWord, &Mutator::ReplaceWord, &Mutator::BorrowWord,  &Mutator::ReplaceValue};
    for (std::size_t left = random_.Magnitude(3); left > 0 && !data_.empty(); --left) {
      (this->*random_.Pick(kMutations))();
      data_.resize(std::min(data_.size(), kMaxMutantBytes));
    }
    return std::move(data_);
  }

 private:
  // Records are mostly padding, so this leans towards the bytes that say something.
  std::size_t Place() {
    std::size_t place = random_.Below(data_.size());
    for (std::size_t tries = random_.Magnitude(8); tries > 1 && data_[place] == 0; --tries) {
      place = random_.Below(data_.size());
    }
    return place;
  }

  std::size_t FieldPlace() {
    const std::size_t place = Place();
    return random_.Below(4) == 0 ? place : place - place % sizeof(std::uint32_t);
  }

  Piece AnyPiece(unsigned lengthBits) { return {Place(), random_.Magnitude(lengthBits)}; }

  void Replace(Piece piece, std::string_view text) {
    data_.replace(piece.start, piece.length, text);
  }

  void Overwrite(std::size_t place, std::string_view text) {
    Replace({place, text.size()}, text.substr(0, data_.size() - place));
  }

  void FlipBit() {
    const std::size_t place = Place();
    data_[place] ^= static_cast<char>(1 << random_.Below(8));
  }

  void SetNumber() {
    const std::size_t place = FieldPlace();
    Overwrite(place, AsText(AsBytes(random_.Pick(kEdgeNumbers))));
  }

  void NudgeNumber() {
    const std::size_t place = FieldPlace();
    const auto number = ByteReader{AsBytes(data_).subspan(place)}.Read<std::uint32_t>();
    Overwrite(place, AsText(AsBytes(number.value_or(0) + random_.Below(33) - 16)));
  }

  // Among other things, this takes the terminators out of text fields.
  void Fill() {
    const Piece piece = AnyPiece(12);
    Overwrite(piece.start, std::string(piece.length, static_cast<char>(random_.Below(256))));
  }

  void Erase() { Replace(AnyPiece(7), {}); }

  void Truncate() {
    const std::size_t lost = std::min(random_.Magnitude(12), data_.size());
    data_.resize(data_.size() - lost);
  }

  // Makes long texts, long lists and deep nesting.
  void Repeat() {
    const Piece piece = AnyPiece(6);
    const std::string once = data_.substr(piece.start, piece.length);
    std::string copies;
    for (std::size_t left = random_.Magnitude(11); left > 0; --left) copies += once;
    Replace({piece.start, 0}, copies);
  }

  void Splice() {
    const std::string_view other = random_.Pick(samples_);
    const std::size_t start = random_.Below(other.size());
    const std::string_view borrowed = other.substr(start, random_.Magnitude(10));
    Replace(AnyPiece(5), borrowed);
  }

  void InsertWord() {
    const std::size_t place = Place();
    Replace({place, 0}, random_.Pick(kEdgeWords));
  }

  void ReplaceWord() {
    const Piece word = WordAt(data_, Place());
    Replace(word, random_.Pick(kEdgeWords));
  }

  void BorrowWord() {
    const std::string_view other = random_.Pick(samples_);
    const Piece borrowed = WordAt(other, random_.Below(other.size()));
    Replace(WordAt(data_, Place()), other.substr(borrowed.start, borrowed.length));
  }

  // Leaves the document well-formed, with a value of a type that nobody expects there.
  void ReplaceValue() {
    const Piece value = JsonValueAfter(data_, Place());
    Replace(value, random_.Pick(kJsonValues));
  }

  std::span<const std::string> samples_;
  Random random_;
  std::string data_;
};

}  // namespace

std::string MakeMutant(std::span<const std::string> samples, std::uint32_t seed,
                       std::uint32_t number) {
  return Mutator{samples, std::uint64_t{seed} << 32 | number}.Make();
}

}  // namespace kelozipto::fuzz
