// One HTTP exchange through the suite's network library. It belongs to one thread; another may only
// set the flag that it was told to watch.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/bytes.h"
#include "base/clock.h"
#include "base/numbers.h"
#include "cloud/cancellable_task.h"
#include "cloud/memory_file.h"
#include "suite/net_transfer.h"

namespace kelozipto {

// With its terminator, and both before and after it is inflated.
inline constexpr std::size_t kMaxBodyBytes = 200 * kMiB;

// Result codes, besides 0, the network library's and zlib's.
inline constexpr int kHttpMalformedUrl = 3;  // The network library's number for it.
inline constexpr int kHttpNoHandle = 10008;
inline constexpr int kHttpFieldRefused = 10009;
inline constexpr int kHttpEmptyBody = 10010;
inline constexpr int kHttpCompressionFailed = 10100;  // Plus zlib's code.

// Empty for an empty endpoint, and a request for that fails without contacting anyone.
std::wstring EndpointUrl(std::wstring_view endpoint, std::wstring_view pathAndQuery);

// The network library's numbers for them.
enum class ProxyType { kNone = -1, kHttp = 0, kSocks4 = 4, kSocks5 = 5 };

struct HttpProxy {
  ProxyType type = ProxyType::kNone;
  std::wstring host = {};  // With its port.

  // Only with a user is there any authentication.
  std::wstring user = {};
  std::wstring password = {};
  long authentication = kNetAnyAuthentication;  // A mask of the network library's methods.
};

// Called inside Perform, with counts of bytes. The total is 0 while it is not known.
using ProgressListener = std::function<void(std::uint64_t done, std::uint64_t total)>;

enum class Compression { kNone, kGzip };

class CHttpRequest {
 public:
  explicit CHttpRequest(std::wstring url);

  // For connecting, and for the whole transfer. 0 is no limit.
  void SetTimeout(Milliseconds timeout) { timeout_ = timeout; }

  // Without it the server is not offered compression.
  void SetAcceptGzip(bool accept) { acceptsGzip_ = accept; }

  // Without one the connection is direct, whatever the environment says.
  void SetProxy(HttpProxy proxy) { proxy_ = std::move(proxy); }

  void SetDownloadListener(ProgressListener listener) { downloadListener_ = std::move(listener); }
  void SetUploadListener(ProgressListener listener) { uploadListener_ = std::move(listener); }

  // Setting the flag makes Perform fail within about a second, also while the server is silent.
  void SetCancelFlag(const CancelFlag& cancelled) { cancelled_ = &cancelled; }

  // These make the request a multipart POST. An empty value is refused.
  bool AddFormField(const std::string& name, std::string_view value);
  bool AddParamsField(std::string_view text, Compression compression);

  // These make it the POST of an encoded form.
  bool AddFormUrlencodedHeader();
  bool SetPostBody(std::string_view body);

  // Replaces the sink's content with the body of a 200 response, inflated and followed by one zero
  // byte. An empty body is a failure, and a failure leaves the sink closed.
  bool Perform(CMemBufFile& sink);
  // The same, for a body that is a text: gives it up to its first zero byte.
  std::optional<std::string> FetchText();

  // Why the last step failed; 0 also after a response with another status than 200.
  int GetResultCode() const { return resultCode_; }
  DWORD GetResponseCode() const { return transfer_ ? transfer_->GetResponseCode() : 0; }

 private:
  bool Prepare();
  bool ApplyProxy();
  bool Exchange(CMemBufFile& sink);
  bool Receive(CMemBufFile& sink, bool& isGzip);
  bool OnProgress(const NetProgress& progress) const;
  bool GunzipSink(CMemBufFile& sink);
  bool IsCancelled() const { return cancelled_ && *cancelled_; }
  bool Check(int resultCode);
  bool CheckAdded(bool added);

  const std::wstring url_;
  std::optional<NetTransfer> transfer_ = NetTransfer::Create();
  Milliseconds timeout_ = 120s;
  bool acceptsGzip_ = true;
  HttpProxy proxy_;
  ProgressListener downloadListener_;
  ProgressListener uploadListener_;
  const CancelFlag* cancelled_ = nullptr;
  bool posts_ = false;
  int resultCode_ = 0;
};

}  // namespace kelozipto
