#include "monitor/loader_walk_64.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "base/bytes.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr Address64 kPebInTeb = 0x60;
constexpr Address64 kLoaderDataInPeb = 0x18;
constexpr Address64 kLoadOrderListInLoaderData = 0x10;

// A list that never comes back to its head ends here; a WOW64 process has a handful of modules.
constexpr int kMaxModules = 1024;
// An export's ordinal has 16 bits.
constexpr DWORD kMaxExports = 0x10000;

struct ModuleEntry64 {
  Address64 next;
  std::uint8_t otherLinks[0x28];
  Address64 base;
  std::uint8_t entryPointSizeAndPath[0x20];
  std::uint16_t nameBytes;
  std::uint16_t nameCapacityBytes;
  alignas(8) Address64 name;
};
static_assert(offsetof(ModuleEntry64, base) == 0x30 && offsetof(ModuleEntry64, nameBytes) == 0x58 &&
              offsetof(ModuleEntry64, name) == 0x60);

template <PlainValue T>
std::optional<T> Read(const MemoryReader64& read, Address64 address) {
  T value;
  if (!read(address, {reinterpret_cast<std::uint8_t*>(&value), sizeof value})) return std::nullopt;
  return value;
}

// The element `index` of the array at `array`.
template <PlainValue T>
std::optional<T> ReadAt(const MemoryReader64& read, Address64 array, DWORD index) {
  return Read<T>(read, array + Address64{index} * sizeof(T));
}

bool HasName(const MemoryReader64& read, const ModuleEntry64& module, std::wstring_view name) {
  Bytes text(module.nameBytes);
  return read(module.name, text) && EqualsNoCase(WideTextIn(text), name);
}

bool IsTextAt(const MemoryReader64& read, Address64 address, std::string_view text) {
  Bytes found(text.size() + 1);
  return read(address, found) && found.back() == 0 && AsText(found).starts_with(text);
}

std::optional<IMAGE_EXPORT_DIRECTORY> ReadExportDirectory(const MemoryReader64& read,
                                                          Address64 module) {
  const auto dos = Read<IMAGE_DOS_HEADER>(read, module);
  if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return std::nullopt;
  const auto nt = Read<IMAGE_NT_HEADERS64>(read, module + dos->e_lfanew);
  if (!nt || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return std::nullopt;
  const DWORD offset =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress;
  return offset != 0 ? Read<IMAGE_EXPORT_DIRECTORY>(read, module + offset) : std::nullopt;
}

std::optional<Address64> FunctionOfName(const MemoryReader64& read, Address64 module,
                                        const IMAGE_EXPORT_DIRECTORY& exports, DWORD nameIndex) {
  const auto ordinal = ReadAt<WORD>(read, module + exports.AddressOfNameOrdinals, nameIndex);
  if (!ordinal || *ordinal >= exports.NumberOfFunctions) return std::nullopt;
  const auto offset = ReadAt<DWORD>(read, module + exports.AddressOfFunctions, *ordinal);
  if (!offset) return std::nullopt;
  return module + *offset;
}

}  // namespace

std::optional<Address64> FindModule64(const MemoryReader64& read, Address64 teb,
                                      std::wstring_view name) {
  const auto peb = Read<Address64>(read, teb + kPebInTeb);
  const auto loaderData = peb ? Read<Address64>(read, *peb + kLoaderDataInPeb) : std::nullopt;
  if (!loaderData) return std::nullopt;

  const Address64 head = *loaderData + kLoadOrderListInLoaderData;
  Address64 link = Read<Address64>(read, head).value_or(head);
  for (int seen = 0; link != head && seen < kMaxModules; ++seen) {
    const auto module = Read<ModuleEntry64>(read, link);
    if (!module) break;
    if (HasName(read, *module, name)) return module->base;
    link = module->next;
  }
  return std::nullopt;
}

std::optional<Address64> FindExport64(const MemoryReader64& read, Address64 module,
                                      std::string_view name) {
  const auto exports = ReadExportDirectory(read, module);
  if (!exports) return std::nullopt;
  for (DWORD i = 0; i < std::min(exports->NumberOfNames, kMaxExports); ++i) {
    const auto offset = ReadAt<DWORD>(read, module + exports->AddressOfNames, i);
    if (!offset) break;
    if (IsTextAt(read, module + *offset, name)) return FunctionOfName(read, module, *exports, i);
  }
  return std::nullopt;
}

}  // namespace kelozipto
