// One transfer handle of the suite's network library, with the header list and the multipart form
// that it sends. One thread at a time uses it; it must not outlive its loader.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "suite/net_library.h"

namespace kelozipto {

struct NetProgress {
  double downloaded;
  double downloadTotal;
  double uploaded;
  double uploadTotal;
};

// Called inside Perform. Each may be left empty; answering false, or throwing, stops the transfer.
struct NetHandlers {
  std::function<bool(ByteView piece)> onBody = {};
  std::function<bool(ByteView line)> onHeader = {};
  // Called about once a second even while nothing moves, so this is the place to cancel.
  std::function<bool(const NetProgress& progress)> onProgress = {};
};

class NetTransfer {
 public:
  // Nothing while the library is not loaded. The transfer speaks HTTP and HTTPS only.
  static std::optional<NetTransfer> Create(
      const CNetBaseLoader& loader = CNetBaseLoader::Instance());

  // These answer the library's result: kNetOk or an error code.
  int Set(NetNumberOption option, long value);
  int Set(NetTextOption option, const std::string& value);
  int SetPostBody(ByteView body);

  // What is added is copied, and sent by every later Perform. A form makes the request a POST.
  bool AddHeader(const std::string& line);
  bool AddFormField(const std::string& name, ByteView contents);

  // Blocks until the transfer ends, and answers kNetOk or an error code. An HTTP error is no error.
  int Perform(const NetHandlers& handlers);

  // Of the last transfer; 0 when there was no response.
  DWORD GetResponseCode() const;

 private:
  template <typename T>
  using Owned = std::unique_ptr<T, void(__cdecl*)(T*)>;

  NetTransfer(const NetFunctionTable& table, NetHandle* handle);

  int SetPointer(NetPointerOption option, const void* value);

  const NetFunctionTable* table_;
  Owned<NetHeaderLine> headers_;
  Owned<NetFormPart> form_;
  NetFormPart* lastFormPart_ = nullptr;
  Owned<NetHandle> handle_;  // Declared last, so that it goes before what it points to.
};

}  // namespace kelozipto
