// See kRoomFillingBaseLibrary.

#include <windows.h>

#include <algorithm>
#include <string_view>

#include "suite/base_library_contract.h"

namespace kelozipto {
namespace {

bool HoldsFailingMark(const void* data, DWORD size) {
  constexpr wchar_t kMark[] = L"fail";
  const std::string_view bytes{static_cast<const char*>(data), data ? size : 0};
  return bytes.find({reinterpret_cast<const char*>(kMark), sizeof kMark - sizeof(wchar_t)}) !=
         bytes.npos;
}

class RoomFillingDigest final : public IDigestService {
 public:
  HRESULT __stdcall QueryInterface(REFIID id, void** object) override {
    if (id != IID_IUnknown && id != kId) return E_NOINTERFACE;
    *object = this;
    return S_OK;
  }
  ULONG __stdcall AddRef() override { return 1; }
  ULONG __stdcall Release() override { return 1; }

  HRESULT __stdcall Digest(const void*, DWORD, DigestKind, DWORD, BYTE*, DWORD*) override {
    return E_NOTIMPL;
  }

  HRESULT __stdcall DigestAsText(const void* data, DWORD size, DigestKind, DWORD, wchar_t* text,
                                 DWORD capacity) override {
    std::fill_n(text, capacity, L'r');
    return HoldsFailingMark(data, size) ? E_FAIL : S_OK;
  }
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall CreateObject(const GUID& id, void** object) {
  static RoomFillingDigest digest;
  *object = nullptr;
  return id == IDigestService::kId ? digest.QueryInterface(id, object) : CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace kelozipto
