// Stands in for KeloBase.dll. Its one digest is MD5, and its machine identifier is the digest of
// the computer's name and installation GUID.

#include <windows.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>

#include <mbedtls/md5.h>

#include "base/bytes.h"
#include "base/no_throw.h"
#include "base/registry.h"
#include "base/text.h"
#include "common/ref_counted.h"
#include "suite/base_library_contract.h"

namespace kelozipto {
namespace {

constexpr HRESULT kTooLittleRoom = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

using Md5 = std::array<BYTE, 16>;

Md5 Md5Of(const void* data, std::size_t size) {
  Md5 digest{};
  mbedtls_md5_ret(static_cast<const unsigned char*>(data), size, digest.data());
  return digest;
}

HRESULT WriteAsText(const Md5& digest, wchar_t* text, DWORD capacity) {
  if (!text) return E_POINTER;
  if (capacity <= 2 * digest.size()) return kTooLittleRoom;
  return NoThrow(E_OUTOFMEMORY, [&] {
    CopyToField({text, capacity}, AnsiToCString(ToHex(digest)));
    return S_OK;
  });
}

class DigestService final : public RefCounted<IDigestService> {
 public:
  HRESULT __stdcall Digest(const void* data, DWORD size, DigestKind kind, DWORD, BYTE* digest,
                           DWORD* digestSize) override {
    if (!IsValid(data, size, kind) || !digest || !digestSize) return E_INVALIDARG;
    const Md5 md5 = Md5Of(data, size);
    if (*digestSize < md5.size()) return kTooLittleRoom;
    std::ranges::copy(md5, digest);
    *digestSize = md5.size();
    return S_OK;
  }

  HRESULT __stdcall DigestAsText(const void* data, DWORD size, DigestKind kind, DWORD,
                                 wchar_t* text, DWORD capacity) override {
    if (!IsValid(data, size, kind)) return E_INVALIDARG;
    return WriteAsText(Md5Of(data, size), text, capacity);
  }

 private:
  static bool IsValid(const void* data, DWORD size, DigestKind kind) {
    return kind == DigestKind::kMd5 && (data || size == 0);
  }
};

std::wstring DescribeMachine() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD capacity = std::size(name);
  GetComputerNameW(name, &capacity);
  const auto key = RegistryKey::Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography",
                                     KEY_READ | KEY_WOW64_64KEY);
  return name + key.ReadText(L"MachineGuid").value_or(L"");
}

class SecondaryMachineId final : public RefCounted<ISecondaryMachineId> {
 public:
  HRESULT __stdcall GetText(wchar_t* text, DWORD capacity) override {
    return NoThrow(E_OUTOFMEMORY, [&] {
      const std::string machine = CStringToUtf8(DescribeMachine());
      return WriteAsText(Md5Of(machine.data(), machine.size()), text, capacity);
    });
  }
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall InitLibs(InitLibsBlock* block) {
  return block && block->capacity == std::size(block->entries) ? S_OK : E_INVALIDARG;
}

extern "C" __declspec(dllexport) HRESULT __stdcall CreateObject(const GUID& id, void** object) {
  return CreateObjectOf<DigestService, SecondaryMachineId>(id, object);
}

}  // namespace kelozipto
