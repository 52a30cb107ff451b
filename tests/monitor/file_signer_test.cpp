#include "monitor/file_signer.h"

#include <windows.h>

#include <wincrypt.h>

#include <mscat.h>

#include <doctest/doctest.h>

#include "support/text_files.h"
#include "support/waiting.h"

namespace kelozipto::test {
namespace {

// A catalogue with one member, the text "listed". It names "Test Publisher" as its signer and holds
// that certificate, but no true signature.
constexpr char kCatalogBase64[] =
    "MIICiAYJKoZIhvcNAQcCoIICeTCCAnUCAQExCzAJBgUrDgMCGgUAMIH7BgkrBgEEAYI3CgGgge0wgeowDAYKKwYBBAGC"
    "NwwBAQQBARcNMjAwMTAxMDAwMDAwWjAOBgorBgEEAYI3DAECBQAwgbcwgbQEBGEAAAAxgaswYgYKKwYBBAGCNwwCAjFU"
    "MFIeTAB7AEQARQAzADUAMQBBADQAMgAtADgARQA1ADkALQAxADEARAAwAC0AOABDADQANwAtADAAMABDADAANABGAEMA"
    "MgA5ADUARQBFAH0CAgIAMEUGCisGAQQBgjcCAQQxNzA1MBAGCisGAQQBgjcCARmiAoAAMCEwCQYFKw4DAhoFAAQUrcx6"
    "7ofpFPm3gt4Zc3ainC5CRd6gggEfMIIBGzCBxgIBBzANBgkqhkiG9w0BAQsFADAZMRcwFQYDVQQDDA5UZXN0IFB1Ymxp"
    "c2hlcjAeFw0yNjEyMjYxMzE0MTdaFw0yNjEyMjcxMzE0MTdaMBkxFzAVBgNVBAMMDlRlc3QgUHVibGlzaGVyMFwwDQYJ"
    "KoZIhvcNAQEBBQADSwAwSAJBANaiJOjRhx1s3DDRtpagsuylcrFn7/SmlekeJbLq4lV14IMsfxr6DZylJ4zgqrpE2SZe"
    "ztZnSYlokpxVGnPK5B8CAwEAATANBgkqhkiG9w0BAQsFAANBABEaHDb+Tl+Nv85yPAZVeBM1nb1QCFRV7sRbcVBVi/0T"
    "pbALm73RlkZsTsWplyuSF0qoFuOgyzb+le7xslvy1RsxQjBAAgEBMB4wGTEXMBUGA1UEAwwOVGVzdCBQdWJsaXNoZXIC"
    "AQcwCQYFKw4DAhoFADANBgkqhkiG9w0BAQEFAAQBAA==";

void InstallCatalog() {
  std::string bytes(sizeof kCatalogBase64, '\0');
  DWORD size = bytes.size();
  Require(CryptStringToBinaryA(kCatalogBase64, 0, CRYPT_STRING_BASE64,
                               reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr),
          "decode the catalogue");
  wchar_t path[] = L"C:\\Signed\\test.cat";
  wchar_t name[] = L"test.cat";
  WriteTextFile(path, bytes.substr(0, size));
  HCATADMIN admin = nullptr;
  Require(CryptCATAdminAcquireContext(&admin, nullptr, 0), "reach the catalogues");
  const HCATINFO catalog = CryptCATAdminAddCatalog(admin, path, name, 0);
  Require(catalog, "add the catalogue");
  CryptCATAdminReleaseCatalogContext(admin, catalog, 0);
  CryptCATAdminReleaseContext(admin, 0);
}

TEST_CASE("only a file that a system catalogue lists has a signer") {
  InstallCatalog();
  WriteTextFile(L"C:\\Signed\\listed.txt", "listed");
  WriteTextFile(L"C:\\Signed\\other.txt", "other");
  CHECK(GetFileSignerName(L"C:\\Signed\\listed.txt") == L"Test Publisher");
  CHECK_FALSE(GetFileSignerName(L"C:\\Signed\\other.txt"));
  CHECK_FALSE(GetFileSignerName(L"C:\\Signed\\missing.txt"));
  CHECK(GetCatalogSignerName(L"C:\\Signed\\test.cat") == L"Test Publisher");
}

}  // namespace
}  // namespace kelozipto::test
