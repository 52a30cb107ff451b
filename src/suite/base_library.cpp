#include "suite/base_library.h"

#include <windows.h>

#include <iterator>
#include <vector>

#include "base/com.h"
#include "base/lock.h"
#include "base/paths.h"
#include "base/text.h"
#include "suite/base_library_contract.h"
#include "suite/helper_library.h"
#include "suite/net_library.h"

namespace kelozipto {
namespace {

constexpr DWORD kRawDigestRoom = 256;  // Bytes.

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

struct DigestTextAnswer {
  HRESULT result;
  std::wstring text;  // Up to the terminator, or all the room when the library left none.
};

DigestTextAnswer AskDigestText(IDigestService& service, ByteView data, DWORD room) {
  std::vector<wchar_t> text(room);
  const HRESULT result =
      service.DigestAsText(data.data(), data.size(), DigestKind::kMd5, 0, text.data(), room);
  return {result, FieldText(text)};
}

}  // namespace

void LoadBaseLibraries() {
  EnsureBaseHelper();
  CNetBaseLoader::Instance().EnsureLoaded(MakeSuitePath(kNetLibraryFile));
}

std::optional<Bytes> RawDigest(ByteView data) {
  const auto service = CreateDigestObject();
  if (!service) return std::nullopt;
  BYTE digest[kRawDigestRoom] = {};
  DWORD size = kRawDigestRoom;
  const HRESULT result =
      service->Digest(data.data(), data.size(), DigestKind::kMd5, 0, digest, &size);
  if (FAILED(result) || size > kRawDigestRoom) return std::nullopt;
  return Bytes(digest, digest + size);
}

std::optional<std::wstring> DigestText(ByteView data, DWORD room) {
  const auto service = CreateDigestObject();
  if (!service) return std::nullopt;
  const DigestTextAnswer answer = AskDigestText(*service, data, room);
  if (FAILED(answer.result)) return std::nullopt;
  return answer.text;
}

std::wstring DigestTextAsWritten(ByteView data, DWORD room) {
  const auto service = CreateDigestObject();
  return service ? AskDigestText(*service, data, room).text : L"";
}

std::wstring GetSecondaryMachineId() {
  static Guarded<std::wstring>& cache = *new Guarded<std::wstring>;
  const auto id = cache.Lock();
  if (id->empty()) *id = ReadSecondaryMachineId();
  return *id;
}

}  // namespace kelozipto
