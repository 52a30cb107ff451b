#include <cstdint>
#include <string>
#include <utility>

#include <doctest/doctest.h>

#include "base/text.h"
#include "cloud/aes.h"
#include "cloud/base64.h"
#include "cloud/config_service.h"
#include "cloud/gzip.h"
#include "cloud/json_text.h"
#include "cloud/memory_file.h"

namespace kelozipto::test {
namespace {

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

TEST_CASE("AES decrypts the published vectors and refuses sizes that it cannot take") {
  const Bytes key = FromHex("000102030405060708090a0b0c0d0e0f");
  const Bytes block = FromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
  CHECK(AesCbcDecrypt(key, Bytes(16), block) == FromHex("00112233445566778899aabbccddeeff"));
  CHECK(
      AesCbcDecrypt(FromHex("2b7e151628aed2a6abf7158809cf4f3c"), key,
                    FromHex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2")) ==
      FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"));

  CHECK_FALSE(AesCbcDecrypt(Bytes(15), Bytes(16), block));
  CHECK_FALSE(AesCbcDecrypt(Bytes(32), Bytes(16), block));
  CHECK_FALSE(AesCbcDecrypt(key, Bytes(8), block));
  CHECK_FALSE(AesCbcDecrypt(key, Bytes(16), Bytes(17)));
}

TEST_CASE("An invalid Base64 text gives no bytes") {
  CHECK(AsText(Base64DecodeText("YWJj\r\nZA==")) == "abcd");
  for (const char* text : {"", "YWJjZA", "YW*j", "YQ==YQ==", "===="}) {
    CAPTURE(text);
    CHECK(Base64DecodeText(text).empty());
  }
}

TEST_CASE("Unwrapping drops every eleventh character and what does not fill a group") {
  const std::pair<const char*, const char*> cases[] = {
      {"YWJjZGVmZ2*hpamtsbW5v*cHFy", "abcdefghijklmnopqr"},
      {"YWJjZGVmZ2*hp\r\n", "abcdefghi"},
      {"YWJjAGRl", "abc"},
      {"YWJ", ""},
      {"<html>oops</html>", ""}};
  for (const auto& [reply, text] : cases) CHECK(UnwrapCloudReply(reply) == text);
}

TEST_CASE("The JSON reader stops after the first value and survives any depth") {
  CHECK(WriteJson(ReadJson("{\"b\": [1, \"\\u4e2d\"], \"a\": {}}\x03\x03\x03")) ==
        "{\"a\":{},\"b\":[1,\"中\"]}");
  CHECK(ReadJson(std::string(100'000, '[')).isNull());
  CHECK(ReadJson("{\"a\":").isNull());
  CHECK(JsonPath(ReadJson("{\"a\":[1]}"), {"a", "b", "c"}).isNull());
  CHECK_FALSE(JsonInteger(ReadJson("18446744073709551615")));
}

TEST_CASE("A memory file is read and written at its position, which never leaves its limits") {
  using namespace std::string_view_literals;
  CMemBufFile file{10};
  REQUIRE(file.Write(AsBytes("abcdef"sv)));
  CHECK_FALSE(file.Seek(-7, SeekOrigin::kPosition));
  CHECK_FALSE(file.Seek(5, SeekOrigin::kEnd));
  CHECK(file.GetPosition() == 6);

  CHECK(file.Seek(-4, SeekOrigin::kEnd) == 2u);
  CHECK(file.Write(AsBytes("C"sv)));
  Bytes read(5);
  CHECK(file.Read(read) == 3);
  CHECK(AsText(read) == "def\0\0"sv);

  CHECK(file.SetLength(3));
  CHECK(file.Seek(2, SeekOrigin::kPosition) == 5u);
  CHECK(file.Read(read) == 0);
  CHECK(file.Write(AsBytes("z"sv)));
  CHECK_FALSE(file.SetLength(11));
  CHECK(AsText(file.View()) == "abC\0\0z"sv);

  file.Close();
  CHECK(file.Write(AsBytes("new"sv)));
  CHECK(AsText(file.View()) == "new");
}

TEST_CASE("A memory file takes bytes up to its limit, which also stops an inflation") {
  const std::string text(300'000, 'x');
  CMemBufFile packed{text.size()};
  REQUIRE(GzipBuffer(AsBytes(text), packed) == 0);

  CMemBufFile exact{text.size()};
  CHECK(GunzipBuffer(packed.View(), exact) == 0);
  CHECK_FALSE(exact.Write(AsBytes(std::string_view{"y"})));
  CHECK(AsText(exact.View()) == text);

  CMemBufFile tooSmall{text.size() - 1};
  CHECK(GunzipBuffer(packed.View(), tooSmall) != 0);
  CMemBufFile withoutChecksum{text.size()};
  CHECK(GunzipBuffer(packed.View().first(packed.GetLength() - 1), withoutChecksum) != 0);
}

}  // namespace
}  // namespace kelozipto::test
