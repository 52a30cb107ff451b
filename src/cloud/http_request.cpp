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

bool CHttpRequest::AddParamsField(std::string_view text) {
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

std::optional<CMemBufFile> CHttpRequest::Perform() {
  if (!Prepare()) return std::nullopt;
  // A library that cannot be told to leave the body alone has inflated it already.
  const bool arrivesAsSent = transfer_->Set(NetNumberOption::kDecodeContent, 0) == kNetOk;

  CMemBufFile body{kMaxBodyBytes};
  bool isGzip = false;
  if (!Receive(body, isGzip)) return std::nullopt;
  return isGzip && arrivesAsSent ? GunzipSink(body) : Terminated(std::move(body));
}

bool CHttpRequest::Prepare() {
  if (!transfer_) return Check(kHttpNoHandle);
  if (url_.empty()) return Check(kHttpMalformedUrl);
  if (IsCancelled()) return Check(kAborted);
  if (!Check(transfer_->Set(NetTextOption::kUrl, CStringToAnsi(url_)))) return false;

  // The transfer is worth trying without any of these.
  transfer_->AddHeader("Pragma: no-cache");
  if (posts_) transfer_->AddHeader("Expect: ");
  transfer_->Set(NetTextOption::kAcceptEncoding, "gzip");
  transfer_->Set(NetTextOption::kProxy, "");
  transfer_->Set(NetNumberOption::kFollowRedirects, 1);
  transfer_->Set(NetNumberOption::kMaxRedirects, kMaxRedirects);
  transfer_->Set(NetNumberOption::kKeepAliveProbes, 1);
  for (const auto limit : {NetNumberOption::kConnectTimeoutMs, NetNumberOption::kTimeoutMs}) {
    transfer_->Set(limit, Saturate<long>(timeout_.count()));
  }
  return true;
}

bool CHttpRequest::Receive(CMemBufFile& body, bool& isGzip) {
  const int result = transfer_->Perform({
      .onBody = [&](ByteView piece) { return !IsCancelled() && body.Write(piece); },
      .onHeader =
          [&](ByteView line) {
            NoteEncoding(AsText(line), isGzip);
            return true;
          },
      .onProgress = [&](const NetProgress&) { return !IsCancelled(); },
  });
  if (!Check(result) || GetResponseCode() != kStatusOk) return false;
  return body.GetLength() > 0 || Check(kHttpEmptyBody);
}

std::optional<CMemBufFile> CHttpRequest::GunzipSink(const CMemBufFile& packed) {
  CMemBufFile plain{kMaxBodyBytes};
  if (!Check(GunzipBuffer(packed.View(), plain))) return std::nullopt;
  return Terminated(std::move(plain));
}

std::optional<CMemBufFile> CHttpRequest::Terminated(CMemBufFile body) {
  if (body.Write(AsBytes(std::uint8_t{0}))) return body;
  resultCode_ = kWriteFailed;
  return std::nullopt;
}

bool CHttpRequest::Check(int resultCode) {
  resultCode_ = resultCode;
  return resultCode == 0;
}

bool CHttpRequest::CheckAdded(bool added) { return Check(added ? 0 : kHttpFieldRefused); }

}  // namespace kelozipto
