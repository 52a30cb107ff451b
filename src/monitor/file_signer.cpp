#include "monitor/file_signer.h"

#include <windows.h>

#include <wincrypt.h>

#include <mscat.h>

#include <vector>

#include "base/bytes.h"
#include "base/handle.h"
#include "base/scope_exit.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr DWORD kMaxHashBytes = 100;

void ReleaseCatalogAdmin(HCATADMIN admin) { CryptCATAdminReleaseContext(admin, 0); }
void CloseCertificateStore(HCERTSTORE store) { CertCloseStore(store, 0); }

using UniqueCatalogAdmin = Unique<HCATADMIN, ReleaseCatalogAdmin>;
using UniqueCertificateStore = Unique<HCERTSTORE, CloseCertificateStore>;
using UniqueCryptMessage = Unique<HCRYPTMSG, CryptMsgClose>;
using UniqueCertificate = Unique<PCCERT_CONTEXT, CertFreeCertificateContext>;

std::optional<Bytes> CatalogHashOf(const std::wstring& path) {
  const UniqueHandle file{
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)};
  Bytes hash(kMaxHashBytes);
  DWORD size = kMaxHashBytes;
  if (!file || !CryptCATAdminCalcHashFromFileHandle(file.Get(), &size, hash.data(), 0)) {
    return std::nullopt;
  }
  hash.resize(size);
  return hash;
}

std::optional<std::wstring> FindCatalogOf(const std::wstring& path) {
  UniqueCatalogAdmin admin;
  if (!CryptCATAdminAcquireContext(admin.Put(), nullptr, 0)) return std::nullopt;
  auto hash = CatalogHashOf(path);
  if (!hash) return std::nullopt;

  const HCATINFO catalog =
      CryptCATAdminEnumCatalogFromHash(admin.Get(), hash->data(), hash->size(), 0, nullptr);
  if (!catalog) return std::nullopt;
  const ScopeExit release{[&] { CryptCATAdminReleaseCatalogContext(admin.Get(), catalog, 0); }};
  CATALOG_INFO info{};
  info.cbStruct = sizeof info;
  if (!CryptCATCatalogInfoFromContext(catalog, &info, 0)) return std::nullopt;
  return FieldText(info.wszCatalogFile);
}

UniqueCertificate FindSignerCertificate(HCERTSTORE store, HCRYPTMSG message) {
  DWORD size = 0;
  if (!CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size)) return {};
  // The record is followed by the data that it points at.
  std::vector<CMSG_SIGNER_INFO> signer(size / sizeof(CMSG_SIGNER_INFO) + 1);
  if (!CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, signer.data(), &size)) return {};

  CERT_INFO wanted{};
  wanted.Issuer = signer.front().Issuer;
  wanted.SerialNumber = signer.front().SerialNumber;
  return UniqueCertificate{CertFindCertificateInStore(
      store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr)};
}

std::optional<std::wstring> DisplayNameOf(PCCERT_CONTEXT certificate) {
  std::vector<wchar_t> name;
  const auto read = [&] {
    return CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(),
                              name.size());
  };
  name.resize(read());
  // The count includes the terminator.
  if (read() <= 1) return std::nullopt;
  return FieldText(name);
}

}  // namespace

std::optional<std::wstring> GetCatalogSignerName(const std::wstring& catalogPath) {
  UniqueCertificateStore store;
  UniqueCryptMessage message;
  if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, catalogPath.c_str(),
                        CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED, CERT_QUERY_FORMAT_FLAG_BINARY,
                        0, nullptr, nullptr, nullptr, store.Put(), message.Put(), nullptr)) {
    return std::nullopt;
  }
  const UniqueCertificate certificate = FindSignerCertificate(store.Get(), message.Get());
  return certificate ? DisplayNameOf(certificate.Get()) : std::nullopt;
}

std::optional<std::wstring> GetFileSignerName(const std::wstring& path) {
  const auto catalog = FindCatalogOf(path);
  return catalog ? GetCatalogSignerName(*catalog) : std::nullopt;
}

}  // namespace kelozipto
