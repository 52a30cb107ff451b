#include "base/registry.h"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace kelozipto {
namespace {

constexpr DWORD kMaxValueNameLength = 16383;
// Most values fit, so most reads take one call.
constexpr DWORD kFirstReadBytes = MAX_PATH * sizeof(wchar_t);
constexpr Milliseconds kDefaultPdhDelay = 5min;
constexpr Milliseconds kLongestTimerPeriod{USER_TIMER_MAXIMUM};

template <class Number>
std::optional<Number> NumberIn(const std::optional<RegistryValue>& value, DWORD type) {
  if (!value || value->type != type || value->data.size() != sizeof(Number)) return std::nullopt;
  return ByteReader{value->data}.Read<Number>();
}

}  // namespace

RegistryKey RegistryKey::Open(HKEY parent, const std::wstring& path, REGSAM access) {
  RegistryKey opened;
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, path.c_str(), 0, access, &key) == ERROR_SUCCESS) opened.key_.Reset(key);
  return opened;
}

RegistryKey RegistryKey::Create(HKEY parent, const std::wstring& path, REGSAM access) {
  RegistryKey created;
  HKEY key = nullptr;
  if (RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                      &key, nullptr) == ERROR_SUCCESS) {
    created.key_.Reset(key);
  }
  return created;
}

std::optional<RegistryValue> RegistryKey::Read(const std::wstring& name,
                                               std::size_t maxBytes) const {
  if (!key_) return std::nullopt;
  RegistryValue value;
  DWORD size = kFirstReadBytes;
  LSTATUS status = ERROR_MORE_DATA;
  // The value may grow again between two calls.
  while (status == ERROR_MORE_DATA && size > value.data.size()) {
    value.data.resize(size);
    status = RegQueryValueExW(Get(), name.c_str(), nullptr, &value.type, value.data.data(), &size);
    // Whether read or only measured.
    if (size > maxBytes) return std::nullopt;
  }
  if (status != ERROR_SUCCESS) return std::nullopt;
  value.data.resize(size);
  return value;
}

std::optional<DWORD> RegistryKey::ReadDword(const std::wstring& name) const {
  return NumberIn<DWORD>(Read(name), REG_DWORD);
}

std::optional<std::uint64_t> RegistryKey::ReadQword(const std::wstring& name) const {
  return NumberIn<std::uint64_t>(Read(name), REG_QWORD);
}

std::optional<std::wstring> RegistryKey::ReadText(const std::wstring& name,
                                                  std::size_t maxBytes) const {
  const auto value = Read(name, maxBytes);
  if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return std::nullopt;
  return WideTextIn(value->data);
}

std::optional<Bytes> RegistryKey::ReadBinary(const std::wstring& name, std::size_t maxBytes) const {
  auto value = Read(name, maxBytes);
  if (!value || value->type != REG_BINARY) return std::nullopt;
  return std::move(value->data);
}

bool RegistryKey::Write(const std::wstring& name, DWORD type, ByteView data) const {
  return key_ &&
         RegSetValueExW(Get(), name.c_str(), 0, type, data.data(), data.size()) == ERROR_SUCCESS;
}

bool RegistryKey::WriteDword(const std::wstring& name, DWORD value) const {
  return Write(name, REG_DWORD, AsBytes(value));
}

bool RegistryKey::WriteQword(const std::wstring& name, std::uint64_t value) const {
  return Write(name, REG_QWORD, AsBytes(value));
}

bool RegistryKey::WriteText(const std::wstring& name, const std::wstring& value) const {
  const std::wstring_view withTerminator{value.c_str(), value.size() + 1};
  return Write(name, REG_SZ, AsBytes(withTerminator));
}

bool RegistryKey::WriteBinary(const std::wstring& name, ByteView value) const {
  return Write(name, REG_BINARY, value);
}

bool RegistryKey::DeleteValue(const std::wstring& name) const {
  return key_ && RegDeleteValueW(Get(), name.c_str()) == ERROR_SUCCESS;
}

std::vector<std::wstring> RegistryKey::ValueNames() const {
  std::vector<std::wstring> names;
  if (!key_) return names;
  std::wstring name(kMaxValueNameLength + 1, L'\0');
  for (DWORD index = 0;; ++index) {
    DWORD length = name.size();
    const LSTATUS status =
        RegEnumValueW(Get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return names;
    names.emplace_back(name.data(), length);
  }
}

Milliseconds GetPdhDelay() {
  const std::chrono::seconds delay{
      RegistryKey::Open(HKEY_LOCAL_MACHINE, kNetmonKey).ReadDword(L"pdhdelay").value_or(0)};
  return delay > 0s ? std::min<Milliseconds>(delay, kLongestTimerPeriod) : kDefaultPdhDelay;
}

}  // namespace kelozipto
