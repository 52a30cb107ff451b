// A registry key. One that could not be opened is empty: its reads give nothing and its writes
// fail, so `RegistryKey::Open(...).ReadDword(...)` needs no test in between. Any thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/clock.h"
#include "base/handle.h"

namespace kelozipto {

// The library's own key, under HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kNetmonKey[] = L"SOFTWARE\\ZodaZuvo\\netmon";

// What a read takes unless told otherwise: the longest path or command line that Windows takes,
// 32767 characters, with its terminator.
inline constexpr std::size_t kMaxRegistryValueBytes = 32 * 1024 * sizeof(wchar_t);

struct RegistryValue {
  DWORD type = REG_NONE;
  Bytes data;
};

class RegistryKey {
 public:
  RegistryKey() = default;

  // `access` may carry a view flag, KEY_WOW64_64KEY or KEY_WOW64_32KEY.
  static RegistryKey Open(HKEY parent, const std::wstring& path, REGSAM access = KEY_READ);
  static RegistryKey Create(HKEY parent, const std::wstring& path,
                            REGSAM access = KEY_READ | KEY_WRITE);

  explicit operator bool() const { return static_cast<bool>(key_); }
  HKEY Get() const { return key_.Get(); }

  // The empty name is the default value. A value of another type or size gives nothing, as does
  // one of more than `maxBytes`, which is never held whole: others may write where the library
  // reads, and each read is held, decoded and kept.
  std::optional<RegistryValue> Read(const std::wstring& name,
                                    std::size_t maxBytes = kMaxRegistryValueBytes) const;
  std::optional<DWORD> ReadDword(const std::wstring& name) const;
  std::optional<std::uint64_t> ReadQword(const std::wstring& name) const;
  // REG_SZ or REG_EXPAND_SZ, not expanded.
  std::optional<std::wstring> ReadText(const std::wstring& name,
                                       std::size_t maxBytes = kMaxRegistryValueBytes) const;
  std::optional<Bytes> ReadBinary(const std::wstring& name,
                                  std::size_t maxBytes = kMaxRegistryValueBytes) const;

  bool Write(const std::wstring& name, DWORD type, ByteView data) const;
  bool WriteDword(const std::wstring& name, DWORD value) const;
  bool WriteQword(const std::wstring& name, std::uint64_t value) const;
  bool WriteText(const std::wstring& name, const std::wstring& value) const;
  bool WriteBinary(const std::wstring& name, ByteView value) const;
  bool DeleteValue(const std::wstring& name) const;

  std::vector<std::wstring> ValueNames() const;

 private:
  UniqueKey key_;
};

// How long the instance in the tray waits before it starts its performance counters.
Milliseconds GetPdhDelay();

}  // namespace kelozipto
