#include "suite/net_transfer.h"

#include <cstddef>
#include <cstdint>

#include "base/no_throw.h"
#include "base/scope_exit.h"

namespace kelozipto {
namespace {

// The variable arguments that add one field to a form.
struct FormFieldArguments {
  NetFormOption nameOption = NetFormOption::kCopyName;
  const char* name;
  NetFormOption contentsOption = NetFormOption::kCopyContents;
  const void* contents;
  NetFormOption lengthOption = NetFormOption::kContentsLength;
  std::size_t length;
  NetFormOption end = NetFormOption::kEnd;
};
static_assert(sizeof(FormFieldArguments) == 7 * 4);

// To the library a null pointer means "not given", and a length of 0 "up to the terminator".
const void* DataOrEmptyText(ByteView bytes) {
  return bytes.empty() ? static_cast<const void*>("") : bytes.data();
}

std::size_t __cdecl OnData(char* data, std::size_t size, std::size_t count, void* context) {
  const auto& handler = *static_cast<const decltype(NetHandlers::onBody)*>(context);
  const ByteView piece{reinterpret_cast<const std::uint8_t*>(data), size * count};
  const bool carryOn = !handler || NoThrow(false, [&] { return handler(piece); });
  return carryOn ? piece.size() : SIZE_MAX;
}

int __cdecl OnProgress(void* context, double downloadTotal, double downloaded, double uploadTotal,
                       double uploaded) {
  const auto& handler = *static_cast<const decltype(NetHandlers::onProgress)*>(context);
  const NetProgress progress{downloaded, downloadTotal, uploaded, uploadTotal};
  return NoThrow(false, [&] { return handler(progress); }) ? 0 : -1;
}

}  // namespace

std::optional<NetTransfer> NetTransfer::Create(const CNetBaseLoader& loader) {
  const NetFunctionTable* const table = loader.Table();
  NetHandle* const handle = table ? table->easyInit() : nullptr;
  if (!handle) return std::nullopt;
  NetTransfer transfer{*table, handle};
  // Some URLs come from outside, and "file:" would hand out a local file.
  for (const auto option : {NetNumberOption::kProtocols, NetNumberOption::kRedirectProtocols}) {
    if (transfer.Set(option, kNetHttpAndHttps) != kNetOk) return std::nullopt;
  }
  return transfer;
}

NetTransfer::NetTransfer(const NetFunctionTable& table, NetHandle* handle)
    : table_(&table),
      headers_(nullptr, table.listFree),
      form_(nullptr, table.formFree),
      handle_(handle, table.easyCleanup) {}

int NetTransfer::Set(NetNumberOption option, long value) {
  return table_->easySetOption(handle_.get(), static_cast<int>(option), &value);
}

int NetTransfer::Set(NetTextOption option, const std::string& value) {
  const char* const text = value.c_str();
  return table_->easySetOption(handle_.get(), static_cast<int>(option), &text);
}

int NetTransfer::SetPointer(NetPointerOption option, const void* value) {
  return table_->easySetOption(handle_.get(), static_cast<int>(option), &value);
}

int NetTransfer::SetPostBody(ByteView body) {
  // The size comes first, since it tells the library how much to copy.
  const int result = Set(NetNumberOption::kPostSize, static_cast<long>(body.size()));
  if (result != kNetOk) return result;
  return SetPointer(NetPointerOption::kCopiedPostBody, DataOrEmptyText(body));
}

bool NetTransfer::AddHeader(const std::string& line) {
  NetHeaderLine* const list = table_->listAppend(headers_.get(), line.c_str());
  if (!list) return false;
  if (!headers_) headers_.reset(list);
  return SetPointer(NetPointerOption::kHeaderList, list) == kNetOk;
}

bool NetTransfer::AddFormField(const std::string& name, ByteView contents) {
  const FormFieldArguments arguments{
      .name = name.c_str(), .contents = DataOrEmptyText(contents), .length = contents.size()};
  NetFormPart* first = form_.release();
  const int result = table_->formAdd(&first, &lastFormPart_, &arguments);
  form_.reset(first);
  return result == kNetOk && SetPointer(NetPointerOption::kForm, first) == kNetOk;
}

int NetTransfer::Perform(const NetHandlers& handlers) {
  using enum NetPointerOption;
  const ScopeExit stopProgress{[this] { Set(NetNumberOption::kNoProgress, 1); }};
  const int results[] = {
      SetPointer(kBodyFunction, reinterpret_cast<const void*>(&OnData)),
      SetPointer(kBodyContext, &handlers.onBody),
      SetPointer(kHeaderFunction, reinterpret_cast<const void*>(&OnData)),
      SetPointer(kHeaderContext, &handlers.onHeader),
      SetPointer(kProgressFunction, reinterpret_cast<const void*>(&OnProgress)),
      SetPointer(kProgressContext, &handlers.onProgress),
      Set(NetNumberOption::kNoProgress, handlers.onProgress ? 0 : 1),
  };
  for (const int result : results) {
    if (result != kNetOk) return result;
  }
  return table_->easyPerform(handle_.get());
}

DWORD NetTransfer::GetResponseCode() const {
  long code = 0;
  long* const destination = &code;
  const int result =
      table_->easyGetInfo(handle_.get(), static_cast<int>(NetInfo::kResponseCode), &destination);
  return result == kNetOk ? static_cast<DWORD>(code) : 0;
}

}  // namespace kelozipto
