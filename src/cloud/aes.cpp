#include "cloud/aes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace kelozipto {
namespace {

constexpr std::size_t kBlockBytes = 16;
constexpr std::size_t kRounds = 10;

// Four columns of four bytes.
using Block = std::array<std::uint8_t, kBlockBytes>;
using RoundKeys = std::array<Block, kRounds + 1>;
using SubstitutionBox = std::array<std::uint8_t, 256>;

// In GF(2^8), modulo x^8 + x^4 + x^3 + x + 1.
constexpr std::uint8_t Multiply(std::uint8_t a, std::uint8_t b) {
  std::uint8_t product = 0;
  for (; b != 0; b >>= 1) {
    if (b & 1) product ^= a;
    a = static_cast<std::uint8_t>(a << 1 ^ (a & 0x80 ? 0x1B : 0));
  }
  return product;
}

// Each byte's inverse, put through the affine map. The powers of 3 visit every byte but 0, and 0xF6
// is the inverse of 3.
constexpr SubstitutionBox kSBox = [] {
  constexpr std::uint8_t kAffineConstant = 0x63;
  SubstitutionBox box{kAffineConstant};
  std::uint8_t value = 1;
  std::uint8_t inverse = 1;
  do {
    box[value] = kAffineConstant;
    for (int turn = 0; turn <= 4; ++turn) box[value] ^= std::rotl(inverse, turn);
    value = Multiply(value, 3);
    inverse = Multiply(inverse, 0xF6);
  } while (value != 1);
  return box;
}();
static_assert(kSBox[0x00] == 0x63 && kSBox[0x53] == 0xED && kSBox[0xFF] == 0x16);

constexpr SubstitutionBox kInverseSBox = [] {
  SubstitutionBox box{};
  for (std::size_t i = 0; i < box.size(); ++i) box[kSBox[i]] = static_cast<std::uint8_t>(i);
  return box;
}();

Block BlockAt(ByteView bytes, std::size_t offset = 0) {
  Block block;
  std::ranges::copy(bytes.subspan(offset, kBlockBytes), block.begin());
  return block;
}

RoundKeys AesExpandKey128(const Block& key) {
  RoundKeys keys{key};
  std::uint8_t roundConstant = 1;
  for (std::size_t round = 1; round <= kRounds; ++round) {
    const Block& previous = keys[round - 1];
    Block& next = keys[round];
    for (std::size_t i = 0; i < 4; ++i) next[i] = previous[i] ^ kSBox[previous[12 + (i + 1) % 4]];
    next[0] ^= roundConstant;
    for (std::size_t i = 4; i < kBlockBytes; ++i) next[i] = previous[i] ^ next[i - 4];
    roundConstant = Multiply(roundConstant, 2);
  }
  return keys;
}

void AesAddRoundKey(Block& state, const Block& key) {
  for (std::size_t i = 0; i < kBlockBytes; ++i) state[i] ^= key[i];
}

// Row r moves r columns to the right.
void AesInvShiftRows(Block& state) {
  const Block before = state;
  for (std::size_t i = 0; i < kBlockBytes; ++i) state[(i + i % 4 * 4) % kBlockBytes] = before[i];
}

void AesInvSubBytes(Block& state) {
  for (std::uint8_t& byte : state) byte = kInverseSBox[byte];
}

void AesInvMixColumns(Block& state) {
  constexpr std::uint8_t kFactors[] = {0x0E, 0x0B, 0x0D, 0x09};
  Block mixed{};
  for (std::size_t i = 0; i < kBlockBytes; ++i) {
    const std::size_t column = i - i % 4;
    for (std::size_t k = 0; k < 4; ++k) {
      mixed[i] ^= Multiply(state[column + (i + k) % 4], kFactors[k]);
    }
  }
  state = mixed;
}

Block AesInvCipher(Block state, const RoundKeys& keys) {
  AesAddRoundKey(state, keys[kRounds]);
  for (std::size_t round = kRounds; round-- > 0;) {
    AesInvShiftRows(state);
    AesInvSubBytes(state);
    AesAddRoundKey(state, keys[round]);
    if (round > 0) AesInvMixColumns(state);
  }
  return state;
}

}  // namespace

std::optional<Bytes> AesCbcDecrypt(ByteView key, ByteView iv, ByteView data) {
  if (key.size() != kBlockBytes || iv.size() != kBlockBytes || data.size() % kBlockBytes != 0) {
    return std::nullopt;
  }
  const RoundKeys keys = AesExpandKey128(BlockAt(key));
  Block chain = BlockAt(iv);
  Bytes plain;
  plain.reserve(data.size());
  for (std::size_t offset = 0; offset < data.size(); offset += kBlockBytes) {
    const Block cipherBlock = BlockAt(data, offset);
    const Block block = AesInvCipher(cipherBlock, keys);
    for (std::size_t i = 0; i < kBlockBytes; ++i) plain.push_back(block[i] ^ chain[i]);
    chain = cipherBlock;
  }
  return plain;
}

}  // namespace kelozipto
