// The provider host: a program that plays the network monitor. It owns that program's main window
// and starts the built library, which makes it the provider. This is what its starters know of it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/shared_section.h"
#include "base/text.h"
#include "model/provider_records.h"

namespace kelozipto::provider_host {

// What it can do with every request in place of serving it.
inline constexpr wchar_t kSwallow[] = L"--swallow";
inline constexpr wchar_t kHang[] = L"--hang";
inline constexpr wchar_t kDie[] = L"--die";  // After it has taken the request.

// Followed by image names: the library sees each process of those names take this share of the
// machine, however busy the machine really is, and the other processes as they are.
inline constexpr wchar_t kBusy[] = L"--busy";
inline constexpr DWORD kBusyPercent = 20;

// It holds events of its own that are named, as a program does that others signal, and leaves
// them unset.
inline constexpr int kNamedEvents = 3;
inline std::wstring NamedEventName(DWORD pid, int index) {
  return Format(L"Local\\KeloziptoHostEvent.%lu.%d", pid, index);
}

// Null until the library in that process has published it.
inline HWND FindManagerWindow(DWORD pid) {
  const auto section = SharedSection::Open(kHeaderSection.NameFor(pid));
  return section ? ByteReader{section->View()}.Read<PerfCnHeader>()->window : nullptr;
}

}  // namespace kelozipto::provider_host
