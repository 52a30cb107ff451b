#include "cloud/request_cipher.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include <mbedtls/rsa.h>

#include "base/bytes.h"
#include "base/random.h"
#include "cloud/base64.h"

namespace kelozipto {
namespace {

constexpr std::size_t kBlockBytes = 128;
constexpr std::size_t kPlainBytesPerBlock = kBlockBytes - 11;
constexpr int kPublicExponent = 65537;
constexpr std::string_view kSeparator = "|&|";

using Block = std::array<std::uint8_t, kBlockBytes>;

int DrawPadding(void*, unsigned char* bytes, std::size_t size) {
  return FillRandom({bytes, size}) ? 0 : MBEDTLS_ERR_RSA_RNG_FAILED;
}

// With PKCS #1 v1.5 padding. A key that could not be read fails every operation.
class RsaPublicKey {
 public:
  explicit RsaPublicKey(const std::string& modulusHex) {
    mbedtls_rsa_init(&context_, MBEDTLS_RSA_PKCS_V15, 0);
    usable_ = mbedtls_mpi_read_string(&context_.N, 16, modulusHex.c_str()) == 0 &&
              mbedtls_mpi_lset(&context_.E, kPublicExponent) == 0 &&
              mbedtls_mpi_size(&context_.N) == kBlockBytes;
    context_.len = kBlockBytes;
  }
  RsaPublicKey(const RsaPublicKey&) = delete;
  RsaPublicKey& operator=(const RsaPublicKey&) = delete;
  ~RsaPublicKey() { mbedtls_rsa_free(&context_); }

  std::optional<Block> Encrypt(std::string_view plain) {
    Block block;
    if (!usable_ ||
        mbedtls_rsa_pkcs1_encrypt(&context_, DrawPadding, nullptr, MBEDTLS_RSA_PUBLIC, plain.size(),
                                  AsBytes(plain).data(), block.data()) != 0) {
      return std::nullopt;
    }
    return block;
  }

  // The block is a big-endian number, so it may come without its leading zeros.
  std::optional<std::string> Decrypt(ByteView number) {
    if (!usable_ || number.empty() || number.size() > kBlockBytes) return std::nullopt;
    Block block{};
    std::ranges::copy_backward(number, block.end());
    Block plain{};
    std::size_t size = 0;
    if (mbedtls_rsa_pkcs1_decrypt(&context_, nullptr, nullptr, MBEDTLS_RSA_PUBLIC, &size,
                                  block.data(), plain.data(), plain.size()) != 0) {
      return std::nullopt;
    }
    return std::string{AsText(plain).substr(0, size)};
  }

 private:
  mbedtls_rsa_context context_;
  bool usable_ = false;
};

}  // namespace

std::optional<std::string> EncryptRequestText(std::string_view text,
                                              const std::string& modulusHex) {
  RsaPublicKey key{modulusHex};
  std::string encrypted;
  for (std::size_t start = 0; start < text.size(); start += kPlainBytesPerBlock) {
    const auto block = key.Encrypt(text.substr(start, kPlainBytesPerBlock));
    if (!block) return std::nullopt;
    if (start > 0) encrypted += kSeparator;
    encrypted += Base64EncodeText(*block);
  }
  return encrypted;
}

std::optional<std::string> DecryptReplyText(std::string_view text, const std::string& modulusHex) {
  RsaPublicKey key{modulusHex};
  std::string plain;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find(kSeparator, start), text.size());
    const auto piece = key.Decrypt(Base64DecodeText(text.substr(start, end - start)));
    if (!piece) return std::nullopt;
    plain += *piece;
    start = end + kSeparator.size();
  }
  return plain;
}

}  // namespace kelozipto
