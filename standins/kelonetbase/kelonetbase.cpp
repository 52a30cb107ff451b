// Stands in for KeloNetBase.dll: libcurl behind the suite's function table, and two functions that
// fetch an HTTP or HTTPS URL by themselves.

// The table keeps to libcurl's older form and progress interfaces.
#define CURL_DISABLE_DEPRECATION

#include <winsock2.h>

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "base/files.h"
#include "base/handle.h"
#include "base/no_throw.h"
#include "base/numbers.h"
#include "base/text.h"
#include "suite/net_library_contract.h"

namespace kelozipto {
namespace {

constexpr bool Same(auto ours, auto theirs) {
  return static_cast<long>(ours) == static_cast<long>(theirs);
}
static_assert(Same(NetNumberOption::kNoProgress, CURLOPT_NOPROGRESS));
static_assert(Same(NetNumberOption::kFollowRedirects, CURLOPT_FOLLOWLOCATION));
static_assert(Same(NetNumberOption::kPostSize, CURLOPT_POSTFIELDSIZE));
static_assert(Same(NetNumberOption::kMaxRedirects, CURLOPT_MAXREDIRS));
static_assert(Same(NetNumberOption::kProxyType, CURLOPT_PROXYTYPE));
static_assert(Same(NetNumberOption::kProxyAuthentication, CURLOPT_PROXYAUTH));
static_assert(Same(NetNumberOption::kTimeoutMs, CURLOPT_TIMEOUT_MS));
static_assert(Same(NetNumberOption::kConnectTimeoutMs, CURLOPT_CONNECTTIMEOUT_MS));
static_assert(Same(NetNumberOption::kDecodeContent, CURLOPT_HTTP_CONTENT_DECODING));
static_assert(Same(NetNumberOption::kProtocols, CURLOPT_PROTOCOLS));
static_assert(Same(NetNumberOption::kRedirectProtocols, CURLOPT_REDIR_PROTOCOLS));
static_assert(Same(NetNumberOption::kKeepAliveProbes, CURLOPT_TCP_KEEPALIVE));
static_assert(Same(NetTextOption::kUrl, CURLOPT_URL));
static_assert(Same(NetTextOption::kProxy, CURLOPT_PROXY));
static_assert(Same(NetTextOption::kAcceptEncoding, CURLOPT_ACCEPT_ENCODING));
static_assert(Same(NetTextOption::kProxyUser, CURLOPT_PROXYUSERNAME));
static_assert(Same(NetTextOption::kProxyPassword, CURLOPT_PROXYPASSWORD));
static_assert(Same(NetPointerOption::kBodyContext, CURLOPT_WRITEDATA));
static_assert(Same(NetPointerOption::kHeaderList, CURLOPT_HTTPHEADER));
static_assert(Same(NetPointerOption::kForm, CURLOPT_HTTPPOST));
static_assert(Same(NetPointerOption::kHeaderContext, CURLOPT_HEADERDATA));
static_assert(Same(NetPointerOption::kProgressContext, CURLOPT_PROGRESSDATA));
static_assert(Same(NetPointerOption::kCopiedPostBody, CURLOPT_COPYPOSTFIELDS));
static_assert(Same(NetPointerOption::kBodyFunction, CURLOPT_WRITEFUNCTION));
static_assert(Same(NetPointerOption::kProgressFunction, CURLOPT_PROGRESSFUNCTION));
static_assert(Same(NetPointerOption::kHeaderFunction, CURLOPT_HEADERFUNCTION));
static_assert(Same(NetInfo::kResponseCode, CURLINFO_RESPONSE_CODE));
static_assert(Same(NetFormOption::kCopyName, CURLFORM_COPYNAME));
static_assert(Same(NetFormOption::kCopyContents, CURLFORM_COPYCONTENTS));
static_assert(Same(NetFormOption::kContentsLength, CURLFORM_CONTENTSLENGTH));
static_assert(Same(NetFormOption::kEnd, CURLFORM_END));
static_assert(Same(kNetOk, CURLE_OK) && Same(kNetFailedInit, CURLE_FAILED_INIT));
static_assert(Same(kNetInitSockets, CURL_GLOBAL_WIN32));
static_assert(Same(kNetHttpAndHttps, CURLPROTO_HTTP | CURLPROTO_HTTPS));
static_assert(Same(kNetAnyAuthentication, CURLAUTH_ANY));

constexpr long kMaxRedirects = 10;

// Takes variable arguments one by one from where they lie, as va_arg would.
class ArgumentList {
 public:
  explicit ArgumentList(const void* first) : next_(static_cast<const BYTE*>(first)) {}

  template <class T>
  T Take() {
    T value;
    std::memcpy(&value, next_, sizeof value);
    next_ += sizeof value;
    return value;
  }

 private:
  const BYTE* next_;
};

NetHandle* EasyInit() { return static_cast<NetHandle*>(curl_easy_init()); }

void EasyCleanup(NetHandle* handle) { curl_easy_cleanup(handle); }

int EasyPerform(NetHandle* handle) { return curl_easy_perform(handle); }

int EasyGetInfo(NetHandle* handle, int info, const void* arguments) {
  return curl_easy_getinfo(handle, static_cast<CURLINFO>(info),
                           ArgumentList{arguments}.Take<void*>());
}

int EasySetOption(NetHandle* handle, int number, const void* arguments) {
  const auto option = static_cast<CURLoption>(number);
  ArgumentList list{arguments};
  if (number < CURLOPTTYPE_OBJECTPOINT) return curl_easy_setopt(handle, option, list.Take<long>());
  if (number >= CURLOPTTYPE_OFF_T && number < CURLOPTTYPE_BLOB) {
    return curl_easy_setopt(handle, option, list.Take<curl_off_t>());
  }
  return curl_easy_setopt(handle, option, list.Take<void*>());
}

int FormAdd(NetFormPart** first, NetFormPart** last, const void* arguments) {
  return NoThrow(CURL_FORMADD_MEMORY, [&] {
    ArgumentList list{arguments};
    std::vector<curl_forms> options;
    for (CURLformoption option; (option = list.Take<CURLformoption>()) != CURLFORM_END;) {
      // The one option whose value is wider than a word, and so cannot go into an array.
      if (option == CURLFORM_CONTENTLEN) return CURL_FORMADD_UNKNOWN_OPTION;
      options.push_back({option, list.Take<const char*>()});
    }
    options.push_back({CURLFORM_END, nullptr});
    return curl_formadd(reinterpret_cast<curl_httppost**>(first),
                        reinterpret_cast<curl_httppost**>(last), CURLFORM_ARRAY, options.data(),
                        CURLFORM_END);
  });
}

void FormFree(NetFormPart* first) { curl_formfree(reinterpret_cast<curl_httppost*>(first)); }

int GlobalInit(long flags) { return curl_global_init(flags); }

NetHeaderLine* ListAppend(NetHeaderLine* list, const char* line) {
  return reinterpret_cast<NetHeaderLine*>(
      curl_slist_append(reinterpret_cast<curl_slist*>(list), line));
}

void ListFree(NetHeaderLine* list) { curl_slist_free_all(reinterpret_cast<curl_slist*>(list)); }

// Without a file the body is dropped.
std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* file) {
  if (!file) return size * count;
  DWORD written = 0;
  return WriteFile(file, data, size * count, &written, nullptr) ? written : 0;
}

// True when the whole body of a successful response has arrived.
bool Fetch(const wchar_t* url, DWORD timeoutMs, HANDLE file) {
  const Unique<CURL*, curl_easy_cleanup> transfer{curl_easy_init()};
  const auto set = [&](CURLoption option, auto value) {
    return curl_easy_setopt(transfer.Get(), option, value) == CURLE_OK;
  };
  const bool ready = set(CURLOPT_URL, CStringToUtf8(TextOrEmpty(url)).c_str()) &&
                     set(CURLOPT_PROTOCOLS, kNetHttpAndHttps) &&
                     set(CURLOPT_REDIR_PROTOCOLS, kNetHttpAndHttps) &&
                     set(CURLOPT_FOLLOWLOCATION, 1L) && set(CURLOPT_MAXREDIRS, kMaxRedirects) &&
                     set(CURLOPT_PROXY, "") && set(CURLOPT_TIMEOUT_MS, Saturate<long>(timeoutMs)) &&
                     set(CURLOPT_WRITEFUNCTION, &WriteBody) && set(CURLOPT_WRITEDATA, file);
  if (!ready || curl_easy_perform(transfer.Get()) != CURLE_OK) return false;
  long status = 0;
  curl_easy_getinfo(transfer.Get(), CURLINFO_RESPONSE_CODE, &status);
  return status / 100 == 2;
}

BOOL DownloadToFile(const wchar_t* url, const wchar_t* path, DWORD timeoutMs) {
  if (!path) return FALSE;
  return NoThrow(false, [&] {
    FileReplacement replacement{path};
    UniqueHandle file{CreateFileW(replacement.TemporaryPath().c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file || !Fetch(url, timeoutMs, file.Get())) return false;
    file.Reset();
    return replacement.Commit();
  });
}

BOOL SendUrl(const wchar_t* url, DWORD timeoutMs) {
  return NoThrow(false, [&] { return Fetch(url, timeoutMs, nullptr); });
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall InitLibs(NetFunctionTable* table) {
  if (!table) return E_POINTER;
  table->easyCleanup = EasyCleanup;
  table->easyGetInfo = EasyGetInfo;
  table->easyInit = EasyInit;
  table->easyPerform = EasyPerform;
  table->easySetOption = EasySetOption;
  table->formAdd = FormAdd;
  table->formFree = FormFree;
  table->globalCleanup = curl_global_cleanup;
  table->globalInit = GlobalInit;
  table->listAppend = ListAppend;
  table->listFree = ListFree;
  table->downloadToFile = DownloadToFile;
  table->sendUrl = SendUrl;
  return S_OK;
}

}  // namespace kelozipto
