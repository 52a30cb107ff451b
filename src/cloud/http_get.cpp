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
  CMemBufFile sink{kMaxBodyBytes};
  const bool received = request.Perform(sink);
  if (tasks) ReportStat1200(*tasks, Requester::kHttpGetBuffer, request.GetResultCode());
  if (!received) return false;

  // The host may keep the block for long, so it gets none of the sink's spare room.
  *buffer = static_cast<BYTE*>(std::malloc(sink.GetLength()));
  if (!*buffer) return false;
  sink.Seek(0);
  *size = sink.Read({*buffer, sink.GetLength()});
  return true;
}

void FreeHttpBuffer(void* buffer) { std::free(buffer); }

void CHttpGet::Run() {
  CHttpRequest request{url_};
  request.SetTimeout(kTaskTimeout);
  request.SetCancelFlag(Cancelled());
  CMemBufFile sink{kMaxBodyBytes};
  request.Perform(sink);
}

}  // namespace kelozipto
