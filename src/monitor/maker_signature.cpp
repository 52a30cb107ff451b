#include "monitor/maker_signature.h"

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <span>

#include "base/fault_guard.h"
#include "base/settings.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr DWORD kNameBufferLength = 512;

// The verification of a file's embedded signature, with the state that it leaves behind.
class Verification {
 public:
  explicit Verification(const std::wstring& path) {
    file_.cbStruct = sizeof file_;
    file_.pcwszFilePath = path.c_str();
    data_.cbStruct = sizeof data_;
    data_.dwUIChoice = WTD_UI_NONE;
    data_.fdwRevocationChecks = WTD_REVOKE_NONE;
    data_.dwUnionChoice = WTD_CHOICE_FILE;
    data_.pFile = &file_;
    result_ = Run(WTD_STATEACTION_VERIFY);
  }
  Verification(const Verification&) = delete;
  Verification& operator=(const Verification&) = delete;
  ~Verification() { Run(WTD_STATEACTION_CLOSE); }

  // Empty unless the signature is good and the whole name can be read.
  std::wstring SignerName() const {
    if (result_ != ERROR_SUCCESS && result_ != CERT_E_EXPIRED) return {};

    wchar_t name[kNameBufferLength]{};
    const DWORD length = GuardedCall(0, [&] { return ReadSignerName(name); });
    // A name that fills the buffer may have been cut.
    return length > 0 && length < kNameBufferLength ? FieldText(name) : std::wstring{};
  }

 private:
  // Signature providers are other people's code, parsing a file that anyone may have written.
  LONG Run(DWORD stateAction) {
    GUID policy = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    data_.dwStateAction = stateAction;
    return GuardedCall(TRUST_E_FAIL, [&] {
      return WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data_);
    });
  }

  // The length with the terminator, or 0.
  DWORD ReadSignerName(std::span<wchar_t> name) const {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data_.hWVTStateData);
    if (!provider) return 0;
    CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (!signer) return 0;
    const CRYPT_PROVIDER_CERT* leaf = WTHelperGetProvCertFromChain(signer, 0);
    if (!leaf || !leaf->pCert) return 0;
    return CertGetNameStringW(leaf->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(),
                              name.size());
  }

  WINTRUST_FILE_INFO file_{};
  WINTRUST_DATA data_{};
  LONG result_;
};

}  // namespace

bool IsSignedByMaker(const std::wstring& path) {
  const std::wstring signer = Verification{path}.SignerName();
  return !signer.empty() &&
         std::ranges::any_of(CurrentSettings().publisherNames, [&](const std::wstring& publisher) {
           return EqualsNoCase(signer, publisher);
         });
}

}  // namespace kelozipto
