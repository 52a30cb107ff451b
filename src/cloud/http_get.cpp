#include "cloud/http_get.h"

#include <cstdlib>

#include "cloud/beacons.h"
#include "cloud/http_request.h"
#include "suite/base_library.h"

namespace kelozipto {
namespace {

constexpr auto kTaskTimeout = 3000ms;

}  // namespace

bool HttpGetBuffer(const wchar_t* url, BYTE** buffer, DWORD* size, DWORD timeoutMs,
                   CTaskQueue* tasks) {
  if (!url || !buffer || !size) return false;
  *buffer = nullptr;

  LoadBaseLibraries();
  CHttpRequest request{url};
  request.SetTimeout(Milliseconds{timeoutMs});
  std::optional<CMemBufFile> body = request.Perform();
  if (tasks) ReportStat1200(*tasks, Requester::kHttpGetBuffer, request.GetResultCode());
  if (!body) return false;

  *size = body->GetLength();
  *buffer = body->Detach();
  return true;
}

void FreeHttpBuffer(void* buffer) { std::free(buffer); }

void CHttpGet::Run() {
  CHttpRequest request{url_};
  request.SetTimeout(kTaskTimeout);
  request.SetCancelFlag(Cancelled());
  request.Perform();
}

}  // namespace kelozipto
