#include "monitor/provider_client.h"

#include <windows.h>

#include "base/bytes.h"
#include "base/event.h"
#include "base/fault_guard.h"
#include "base/handle.h"
#include "base/text.h"
#include "base/window.h"
#include "model/suite_windows.h"
#include "monitor/requester_event.h"

namespace kelozipto {
namespace {

constexpr auto kRequestDeliveryLimit = 4000ms;

std::optional<SharedSection> OpenSectionOf(HWND window, const ProviderSection& section) {
  const DWORD pid = ProcessIdOfWindow(window);
  return pid != 0 ? SharedSection::Open(section.NameFor(pid)) : std::nullopt;
}

// The manager's window is message-only, so it is found by way of the network monitor's.
std::optional<PerfCnHeader> ReadProviderHeader() {
  const auto section = OpenSectionOf(FindWindowW(kNetmonMainWindowClass, nullptr), kHeaderSection);
  if (!section) return std::nullopt;
  const auto header =
      GuardedCall(std::nullopt, [&] { return ByteReader{section->View()}.Read<PerfCnHeader>(); });
  if (!header || header->size < sizeof(PerfCnHeader)) return std::nullopt;
  return header;
}

// The handle is valid in the window's process, and belongs to it. Null on failure.
HANDLE DuplicateIntoProcessOf(HWND window, const Event& event) {
  const DWORD pid = ProcessIdOfWindow(window);
  const UniqueHandle process{OpenProcess(PROCESS_DUP_HANDLE, FALSE, pid)};
  HANDLE duplicate = nullptr;
  const bool done = process && DuplicateHandle(GetCurrentProcess(), event.Handle(), process.Get(),
                                               &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS);
  if (!done) return nullptr;
  if (pid == GetCurrentProcessId()) ExpectOwnRequester(duplicate);
  return duplicate;
}

template <class Block>
bool Send(HWND provider, CopyDataCode code, const Block& block, Milliseconds timeLimit) {
  return SendCopyData(provider, static_cast<ULONG_PTR>(code), AsBytes(block), SMTO_BLOCK, timeLimit)
      .has_value();
}

}  // namespace

bool ProviderClient::Request(CopyDataCode code, Milliseconds timeLimit,
                             std::wstring_view resultSection) {
  if (const auto header = ReadProviderHeader()) *header_.Lock() = *header;
  const HWND provider = Header().window;
  if (!provider) return false;

  const Event written;
  PerfDataRequestBlock request{.size = sizeof request,
                               .event = DuplicateIntoProcessOf(provider, written),
                               .timeLimitMs = ToTimeout(timeLimit)};
  if (!request.event) return false;
  CopyToField(request.sectionName, resultSection);
  return Send(provider, code, request, kRequestDeliveryLimit) && written.Wait(timeLimit);
}

std::optional<SharedSection> ProviderClient::OpenSection(const ProviderSection& section) const {
  return OpenSectionOf(Header().window, section);
}

bool SendItemCommand(HWND provider, const ItemCommand& command, Milliseconds timeLimit) {
  PerfItemCommandBlock block{.size = sizeof block, .pid = command.pid};
  CopyToField(block.serviceName, command.serviceName);
  return Send(provider, CopyDataCode::kItemCommand, block, timeLimit);
}

}  // namespace kelozipto
