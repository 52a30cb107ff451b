#include "cloud/http_request.h"

#include <cstdint>
#include <utility>

#include "base/text.h"
#include "cloud/gzip.h"

namespace kelozipto {
namespace {

// The network library's numbers for them.
constexpr int kWriteFailed = 23;
constexpr int kAborted = 42;

constexpr DWORD kStatusOk = 200;
constexpr long kMaxRedirects = 30;

// A redirect's headers come first, so each status line starts afresh.
void NoteEncoding(std::string_view headerLine, bool& isGzip) {
  if (headerLine.starts_with("HTTP/")) isGzip = false;
  const std::size_t colon = headerLine.find(':');
  if (colon == headerLine.npos) return;
  if (EqualsNoCase(Trim(headerLine.substr(0, colon)), "Content-Encoding")) {
    isGzip = EqualsNoCase(Trim(headerLine.substr(colon + 1)), "gzip");
  }
}

void Tell(const ProgressListener& listener, double done, double total) {
  if (listener) listener(static_cast<std::uint64_t>(done), static_cast<std::uint64_t>(total));
}

}  // namespace

std::wstring EndpointUrl(std::wstring_view endpoint, std::wstring_view pathAndQuery) {
  if (endpoint.empty()) return {};
  return std::wstring{endpoint}.append(pathAndQuery);
}

CHttpRequest::CHttpRequest(std::wstring url) : url_(std::move(url)) {}

bool CHttpRequest::AddFormField(const std::string& name, std::string_view value) {
  posts_ = true;
  return CheckAdded(transfer_ && !value.empty() && transfer_->AddFormField(name, AsBytes(value)));
}

bool CHttpRequest::AddParamsField(std::string_view text, Compression compression) {
  if (compression == Compression::kNone) return AddFormField("params", text);
  CMemBufFile packed{kMaxBodyBytes};
  if (const int error = GzipBuffer(AsBytes(text), packed)) {
    return Check(kHttpCompressionFailed + error);
  }
  return AddFormField("params", AsText(packed.View()));
}

bool CHttpRequest::AddFormUrlencodedHeader() {
  return CheckAdded(transfer_ &&
                    transfer_->AddHeader("Content-Type:application/x-www-form-urlencoded"));
}

bool CHttpRequest::SetPostBody(std::string_view body) {
  posts_ = true;
  return CheckAdded(transfer_ && transfer_->SetPostBody(AsBytes(body)) == kNetOk);
}

bool CHttpRequest::Perform(CMemBufFile& sink) {
  if (Prepare() && sink.SetLength(0) && Exchange(sink)) return true;
  sink.Close();
  return false;
}

std::optional<std::string> CHttpRequest::FetchText() {
  CMemBufFile sink{kMaxBodyBytes};
  if (!Perform(sink)) return std::nullopt;
  return FieldText(AsText(sink.View()));
}

bool CHttpRequest::Prepare() {
  if (!transfer_) return Check(kHttpNoHandle);
  if (url_.empty()) return Check(kHttpMalformedUrl);
  if (IsCancelled()) return Check(kAborted);
  if (!Check(transfer_->Set(NetTextOption::kUrl, CStringToAnsi(url_)))) return false;
  if (!ApplyProxy()) return false;

  // The transfer is worth trying without any of these.
  transfer_->AddHeader("Pragma: no-cache");
  if (posts_) transfer_->AddHeader("Expect: ");
  if (acceptsGzip_) transfer_->Set(NetTextOption::kAcceptEncoding, "gzip");
  transfer_->Set(NetNumberOption::kFollowRedirects, 1);
  transfer_->Set(NetNumberOption::kMaxRedirects, kMaxRedirects);
  transfer_->Set(NetNumberOption::kKeepAliveProbes, 1);
  for (const auto limit : {NetNumberOption::kConnectTimeoutMs, NetNumberOption::kTimeoutMs}) {
    transfer_->Set(limit, Saturate<long>(timeout_.count()));
  }
  return true;
}

// A request that was to go through a proxy fails rather than go round it.
bool CHttpRequest::ApplyProxy() {
  const auto setText = [this](NetTextOption option, const std::wstring& text) {
    return Check(transfer_->Set(option, CStringToAnsi(text)));
  };
  const int typeResult =
      transfer_->Set(NetNumberOption::kProxyType, static_cast<long>(proxy_.type));
  if (proxy_.type == ProxyType::kNone) {
    // Not every library knows that type; the empty host says the same.
    transfer_->Set(NetTextOption::kProxy, "");
    return true;
  }
  if (!Check(typeResult) || !setText(NetTextOption::kProxy, proxy_.host)) return false;
  if (proxy_.user.empty()) return true;
  return Check(transfer_->Set(NetNumberOption::kProxyAuthentication, proxy_.authentication)) &&
         setText(NetTextOption::kProxyUser, proxy_.user) &&
         setText(NetTextOption::kProxyPassword, proxy_.password);
}

bool CHttpRequest::Exchange(CMemBufFile& sink) {
  // A library that offers gzip and cannot be told to leave the body alone inflates it itself.
  const bool arrivesAsSent =
      !acceptsGzip_ || transfer_->Set(NetNumberOption::kDecodeContent, 0) == kNetOk;
  bool isGzip = false;
  if (!Receive(sink, isGzip)) return false;
  if (isGzip && arrivesAsSent && !GunzipSink(sink)) return false;
  return sink.Write(AsBytes(std::uint8_t{0})) || Check(kWriteFailed);
}

bool CHttpRequest::Receive(CMemBufFile& sink, bool& isGzip) {
  const int result = transfer_->Perform({
      .onBody = [&](ByteView piece) { return !IsCancelled() && sink.Write(piece); },
      .onHeader =
          [&](ByteView line) {
            NoteEncoding(AsText(line), isGzip);
            return true;
          },
      .onProgress = [this](const NetProgress& progress) { return OnProgress(progress); },
  });
  if (!Check(result) || GetResponseCode() != kStatusOk) return false;
  return sink.GetLength() > 0 || Check(kHttpEmptyBody);
}

bool CHttpRequest::OnProgress(const NetProgress& progress) const {
  if (IsCancelled()) return false;
  Tell(downloadListener_, progress.downloaded, progress.downloadTotal);
  Tell(uploadListener_, progress.uploaded, progress.uploadTotal);
  return true;
}

bool CHttpRequest::GunzipSink(CMemBufFile& sink) {
  const CMemBufFile packed{std::move(sink)};
  return Check(GunzipBuffer(packed.View(), sink));
}

bool CHttpRequest::Check(int resultCode) {
  resultCode_ = resultCode;
  return resultCode == 0;
}

bool CHttpRequest::CheckAdded(bool added) { return Check(added ? 0 : kHttpFieldRefused); }

}  // namespace kelozipto
