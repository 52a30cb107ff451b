#include "suite/base_library.h"

#include <windows.h>

#include <iterator>

#include "base/com.h"
#include "base/lock.h"
#include "base/paths.h"
#include "base/text.h"
#include "suite/base_library_contract.h"
#include "suite/helper_library.h"
#include "suite/net_library.h"

namespace kelozipto {
namespace {

constexpr DWORD kDigestRoom = 256;

CKeloPublicDLLHelper& BaseHelper() {
  static CKeloPublicDLLHelper& helper = *new CKeloPublicDLLHelper;
  return helper;
}

std::wstring GetBaseLibraryPath() { return MakeSuitePath(kBaseLibraryFile); }

bool EnsureBaseHelper() { return BaseHelper().EnsureLoaded(GetBaseLibraryPath()); }

ComPtr<IDigestService> CreateDigestObject() { return BaseHelper().CreateObject<IDigestService>(); }

std::wstring ReadSecondaryMachineId() {
  EnsureBaseHelper();
  const auto source = BaseHelper().CreateObject<ISecondaryMachineId>();
  if (!source) return {};
  // The operation promises no result code, only the text.
  wchar_t text[MAX_PATH] = {};
  source->GetText(text, std::size(text));
  return FieldText(text);
}

}  // namespace

void LoadBaseLibraries() {
  EnsureBaseHelper();
  CNetBaseLoader::Instance().EnsureLoaded(MakeSuitePath(kNetLibraryFile));
}

std::optional<Bytes> RawDigest(ByteView data) {
  const auto service = CreateDigestObject();
  if (!service) return std::nullopt;
  BYTE digest[kDigestRoom] = {};
  DWORD size = kDigestRoom;
  const HRESULT result =
      service->Digest(data.data(), data.size(), DigestKind::kMd5, 0, digest, &size);
  if (FAILED(result) || size > kDigestRoom) return std::nullopt;
  return Bytes(digest, digest + size);
}

std::optional<std::wstring> DigestText(ByteView data) {
  const auto service = CreateDigestObject();
  if (!service) return std::nullopt;
  wchar_t text[kDigestRoom] = {};
  const HRESULT result =
      service->DigestAsText(data.data(), data.size(), DigestKind::kMd5, 0, text, kDigestRoom);
  if (FAILED(result)) return std::nullopt;
  return FieldText(text);
}

std::wstring GetSecondaryMachineId() {
  static Guarded<std::wstring>& cache = *new Guarded<std::wstring>;
  const auto id = cache.Lock();
  if (id->empty()) *id = ReadSecondaryMachineId();
  return *id;
}

}  // namespace kelozipto
